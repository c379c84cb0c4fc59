// The store file's layout rules, written independently of the host: two-space indentation,
// nested object members sorted by their UTF-8 bytes, no line break at the end.

function compareUtf8(a, b) {
  return Buffer.compare(Buffer.from(a, "utf8"), Buffer.from(b, "utf8"));
}

function write(value, depth, sortMembers) {
  const pad = "  ".repeat(depth + 1);
  const end = "  ".repeat(depth);
  if (Array.isArray(value)) {
    if (value.length === 0) return "[]";
    return "[" + value.map((v) => "\n" + pad + write(v, depth + 1, true)).join(",") + "\n" + end + "]";
  }
  if (value !== null && typeof value === "object") {
    const keys = Object.keys(value);
    if (keys.length === 0) return "{}";
    if (sortMembers) keys.sort(compareUtf8);
    return "{" + keys.map((k) => "\n" + pad + JSON.stringify(k) + ": " + write(value[k], depth + 1, true)).join(",") +
      "\n" + end + "}";
  }
  // Strings escape exactly as JSON.stringify does; the numbers used in these tests are
  // integers and short decimals, whose shortest forms agree.
  return JSON.stringify(value);
}

export function storeFileBytes(topLevel) {
  return write(topLevel, 0, false);
}
