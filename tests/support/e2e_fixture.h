// The fixture of end-to-end tests: a private X server and the test's own
// connection to it, started before each test and stopped after it. A test
// that needs another screen size calls StartServer itself.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/e2e_harness.h"

namespace e2e {

class XServerTest : public ::testing::Test {
 protected:
  void SetUp() override { StartServer(XServer::Options{}); }

  void TearDown() override {
    client_.reset();
    server_.reset();
  }

  void StartServer(const XServer::Options& options) {
    client_.reset();
    server_ = std::make_unique<XServer>(options);
    ASSERT_TRUE(server_->ok()) << "no X server";
    client_ = std::make_unique<XClient>(server_->display());
    ASSERT_NE(client_->display(), nullptr);
  }

  std::unique_ptr<XServer> server_;
  std::unique_ptr<XClient> client_;
};

}  // namespace e2e
