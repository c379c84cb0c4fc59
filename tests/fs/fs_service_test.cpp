/*
 * Drives the file service through its handle method, on a fake host that supplies real worker
 * threads. Each call names its file in the `path` header, and a reply slot collects the answer; no
 * test runs the host's main-thread tasks, so answers have to arrive without them. The fixture and
 * the service share one set of picked files, which keeps separate lists for writing and reading.
 */
#include "fs/fs_service.h"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "fs/fake_host.h"
#include "path_texts.h"
#include "temp_folder.h"

namespace flipledger::fs {
namespace {

namespace stdfs = std::filesystem;

// Members are built top to bottom and destroyed in reverse, so their order matters: root_ needs
// temp_, and service_ needs picked_. At the end host_ joins its workers before picked_ and temp_
// go.
class FsServiceTest : public ::testing::Test {
 protected:
  FsServiceTest() : root_(stdfs::canonical(temp_.path())) {
    EXPECT_TRUE(picked_->writable.add_picked(root_ / "export.csv"));
    service_.setup(host_);
  }

  bridge::Invocation write_call(bridge::Payload body, const std::string& path) {
    bridge::Invocation call{"fs.writeText", "writeText", std::move(body), {}, "main"};
    call.headers["path"] = path;
    call.headers["options"] = "{}";
    return call;
  }

  // A missing file gives the same empty text as an empty one, so this alone cannot show that
  // nothing was created.
  std::string exported() {
    std::ifstream in(root_ / "export.csv", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  store::testing::TempFolder temp_;
  stdfs::path root_;
  std::shared_ptr<PickedFiles> picked_ = std::make_shared<PickedFiles>();
  testing::FakeHost host_;
  FsService service_{picked_};
};

TEST_F(FsServiceTest, WritesTheBodyBytesOnAWorkerAndAnswersNull) {
  testing::ReplySlot slot;
  const bridge::Bytes body = {'a', ',', 'b', '\n', 0xC3, 0xBC};
  ASSERT_TRUE(service_.handle(write_call(body, testing::text_of(root_ / "export.csv")), slot.respond()));
  auto reply = slot.wait();
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->ok);
  EXPECT_EQ(std::get<bridge::Json>(reply->body), nullptr);
  EXPECT_EQ(exported(), "a,b\n\xC3\xBC");
}

TEST_F(FsServiceTest, BytesSentAsAJsonArrayAreWrittenToo) {
  testing::ReplySlot slot;
  service_.handle(write_call(bridge::Json::array({104, 105}), testing::text_of(root_ / "export.csv")),
                  slot.respond());
  auto reply = slot.wait();
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->ok);
  EXPECT_EQ(exported(), "hi");
}

TEST_F(FsServiceTest, ErrorsReachThePageAsText) {
  struct Case {
    bridge::Payload body;
    std::string path;
    std::string error;
  };
  // The first row has a good body and a path that was not picked. The other two use the picked
  // path, so only the body can be refused: one is an object, the other holds 256, one more than a
  // byte's largest value.
  const Case cases[] = {
      {bridge::Bytes{'x'}, "/etc/passwd", "forbidden path: " + testing::shown_text_of("/etc/passwd")},
      {bridge::Json::object({{"text", "x"}}), testing::text_of(root_ / "export.csv"),
       "invalid args `data` for command `fs.writeText`: expected the text's bytes"},
      {bridge::Json::array({1, 256}), testing::text_of(root_ / "export.csv"),
       "invalid args `data` for command `fs.writeText`: expected the text's bytes"},
  };
  for (const auto& c : cases) {
    testing::ReplySlot slot;
    service_.handle(write_call(c.body, c.path), slot.respond());
    auto reply = slot.wait();
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(std::get<bridge::Json>(reply->body), c.error);
  }
  EXPECT_FALSE(stdfs::exists(root_ / "export.csv"));
}

TEST_F(FsServiceTest, ReadsOnlyAFilePickedInTheOpenDialog) {
  // E9 followed by a comma is not valid UTF-8, so the file is read as Windows-1252, where E9 is é;
  // the expected text holds its UTF-8 form C3 A9.
  std::ofstream(root_ / "sales.csv", std::ios::binary) << "Item,Cost\nCaf\xE9,4\n";
  EXPECT_TRUE(picked_->readable.add_picked(root_ / "sales.csv"));
  std::ofstream(root_ / "export.csv", std::ios::binary) << "written";
  struct Case {
    stdfs::path path;
    bool ok;
    bridge::Json body;
  };
  const Case cases[] = {
      {root_ / "sales.csv", true, {{"text", "Item,Cost\nCaf\xC3\xA9,4\n"}, {"encoding", "windows-1252"}}},
      // Picked for saving, not for reading.
      {root_ / "export.csv", false, "forbidden path: " + testing::shown_text_of(root_ / "export.csv")},
  };
  for (const auto& c : cases) {
    testing::ReplySlot slot;
    bridge::Invocation call{"fs.readText", "readText", bridge::Json::object(), {}, "main"};
    call.headers["path"] = testing::text_of(c.path);
    ASSERT_TRUE(service_.handle(call, slot.respond()));
    auto reply = slot.wait();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->ok, c.ok) << testing::text_of(c.path);
    EXPECT_EQ(std::get<bridge::Json>(reply->body), c.body);
  }
}

TEST_F(FsServiceTest, OnlyWriteTextAndReadTextAreKnown) {
  EXPECT_EQ(service_.name(), "fs");
  for (const char* op : {"readTextFile", "readFile", "writeFile", "remove", "exists"}) {
    bridge::Invocation call{std::string("fs.") + op, op, bridge::Json::object(), {}, "main"};
    // An unknown operation makes handle return false and must leave the callback alone; running it
    // fails the test.
    EXPECT_FALSE(service_.handle(call, [](bridge::Reply) { ADD_FAILURE() << "answered"; }));
  }
}

}  // namespace
}  // namespace flipledger::fs
