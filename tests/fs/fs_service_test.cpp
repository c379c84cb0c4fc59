#include "fs/fs_service.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "fs/fake_host.h"

namespace flipledger::fs {
namespace {

namespace stdfs = std::filesystem;

class FsServiceTest : public ::testing::Test {
 protected:
  FsServiceTest() {
    std::string tmpl = (stdfs::temp_directory_path() / "fl-fs-service-XXXXXX").string();
    root_ = stdfs::canonical(::mkdtemp(tmpl.data()));
    EXPECT_TRUE(writable_->add_picked(root_ / "export.csv"));
    service_.setup(host_);
  }
  ~FsServiceTest() override { stdfs::remove_all(root_); }

  bridge::Invocation write_call(bridge::Payload body, const std::string& path) {
    bridge::Invocation call{"fs.writeText", "writeText", std::move(body), {}, "main"};
    call.headers["path"] = path;
    call.headers["options"] = "{}";
    return call;
  }

  std::string exported() {
    std::ifstream in(root_ / "export.csv", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  stdfs::path root_;
  std::shared_ptr<WritablePaths> writable_ = std::make_shared<WritablePaths>();
  testing::FakeHost host_;
  FsService service_{writable_};
};

TEST_F(FsServiceTest, WritesTheBodyBytesOnAWorkerAndAnswersNull) {
  testing::ReplySlot slot;
  const bridge::Bytes body = {'a', ',', 'b', '\n', 0xC3, 0xBC};
  ASSERT_TRUE(service_.handle(write_call(body, (root_ / "export.csv").string()), slot.respond()));
  auto reply = slot.wait();
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->ok);
  EXPECT_EQ(std::get<bridge::Json>(reply->body), nullptr);
  EXPECT_EQ(exported(), "a,b\n\xC3\xBC");
}

TEST_F(FsServiceTest, BytesSentAsAJsonArrayAreWrittenToo) {
  testing::ReplySlot slot;
  service_.handle(write_call(bridge::Json::array({104, 105}), (root_ / "export.csv").string()),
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
  const Case cases[] = {
      {bridge::Bytes{'x'}, "/etc/passwd", "forbidden path: /etc/passwd"},
      {bridge::Json::object({{"text", "x"}}), (root_ / "export.csv").string(),
       "invalid args `data` for command `fs.writeText`: expected the text's bytes"},
      {bridge::Json::array({1, 256}), (root_ / "export.csv").string(),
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

TEST_F(FsServiceTest, OnlyWriteTextIsKnown) {
  EXPECT_EQ(service_.name(), "fs");
  for (const char* op : {"readTextFile", "writeFile", "remove", "exists"}) {
    bridge::Invocation call{std::string("fs.") + op, op, bridge::Json::object(), {}, "main"};
    EXPECT_FALSE(service_.handle(call, [](bridge::Reply) { ADD_FAILURE() << "answered"; }));
  }
}

}  // namespace
}  // namespace flipledger::fs
