/*
 * Checks parse_url through a table of input texts, turning each result into one string so that
 * accepted URLs and refusals are compared in the same way.
 */
#include "url.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace flipledger::update {
namespace {

std::string outcome(const std::string& text) {
  auto url = parse_url(text);
  return url ? url->scheme + " " + url->text : "error: " + url.error().text;
}

TEST(ParseUrl, NormalisesWhatItAcceptsAndNamesThePartItRefuses) {
  // Where two parts are bad, a row fixes which is named: a space in both path and query expects
  // "Bad query", while the same path alone expects "Bad path".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://dl.example/setup.exe", "https https://dl.example/setup.exe"},
      {"HTTPS://Dl.Example", "https https://dl.example/"},
      {"http://127.0.0.1:8080/latest.json?x=1#top", "http http://127.0.0.1:8080/latest.json?x=1#top"},
      {"https://host?q=1", "https https://host/?q=1"},
      {"https://user:pw@host/p", "https https://user:pw@host/p"},
      {"https://[::1]:443/x", "https https://[::1]:443/x"},
      {"https://host/{{target}}/%7B%7Barch%7D%7D?t={{target}}", "https https://host/{{target}}/%7B%7Barch%7D%7D?t={{target}}"},
      {"ftp://b.test/y", "ftp ftp://b.test/y"},
      {"not a url", "error: Bad scheme"},
      {"/relative/path", "error: Bad scheme"},
      {"mailto:someone@example", "error: Bad scheme"},
      {"1http://host/", "error: Bad scheme"},
      {"https:///path", "error: No host part in the URL"},
      {"https://:80/path", "error: No host part in the URL"},
      {"https://bad host/", "error: Bad hostname"},
      {"https://host\\evil/", "error: Bad hostname"},
      {"https://[::1/", "error: Bad hostname"},
      {"https://host:99999/", "error: Port number was not a decimal number between 0 and 65535"},
      {"https://host:8o/", "error: Port number was not a decimal number between 0 and 65535"},
      {"https://host/two words?x=two words", "error: Bad query"},
      {"https://host/two words", "error: Bad path"},
      {"https://host/p\r\nInjected: 1", "error: Bad path"},
      {"https://host/caf\xc3\xa9", "error: Bad path"},
      {"https://host/p#two words", "error: Bad fragment"},
  };
  // EXPECT_EQ carries on after a mismatch, and the streamed text tells which row failed.
  for (const auto& [text, expected] : cases) EXPECT_EQ(outcome(text), expected) << text;
}

}  // namespace
}  // namespace flipledger::update
