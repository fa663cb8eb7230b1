// Every failure says why, once (notice 401), and an item that gets past an
// error on a later attempt says nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/engine_harness.h"
#include "tests/support/http_replies.h"
#include "tests/support/real_peers.h"
#include "tests/support/test_files.h"

namespace torvane::test {
namespace {

constexpr auto kDeadline = std::chrono::seconds(10);

TEST(FailureReasons, EachFailureSaysWhyOnceAndAFinishedItemNothing) {
  const auto body = std::make_shared<const std::string>(pattern_bytes(5000, 7));
  const std::string refused = "127.0.0.1:" + std::to_string(free_loopback_port());
  std::atomic<int> calls{0};
  // Fails the GETs until `failures` of them have been answered with `failed`.
  const auto fails_first = [&](int failures, HttpReply failed) {
    return [&, failures, failed](const HttpRequest& r) {
      if (r.method == "GET" && calls++ < failures) return failed;
      return resource_reply(r, body);
    };
  };
  ScriptedServer server;
  const std::string long_text(300, 'x');
  struct Row {
    const char* what;
    std::string url;
    HttpHandler handler;
    std::string message;  // "": none, and the item finishes
    int divisions = 1;
    std::optional<std::string> proxy{};
    std::uint32_t options = 0;
  };
  const std::vector<Row> rows = {
      {"refused", "http://" + refused + "/f", {}, "connection refused: " + refused},
      {"refused by the proxy",
       "http://files.invalid/f",
       {},
       "connection refused: " + refused,
       1,
       refused,
       TVN_OPT_USE_PROXY},
      {"host not found", "http://nowhere.invalid:8080/f", {}, "host not found: nowhere.invalid"},
      {"IPv6 host", "http://[::1]:1/x", {}, "IPv6 addresses are not supported yet: [::1]"},
      {"scheme",
       "gopher://user:secret@127.0.0.1/f",
       {},
       "the URL cannot be used: gopher:// is not supported (only http://, https:// and ftp://)"},
      {"a control byte",
       "http://127.0.0.1/a\x01b",
       {},
       "the URL cannot be used: it holds a control character (a line break, a tab...)"},
      {"404 to every GET of four divisions", server.url("/f"),
       [&](const HttpRequest& r) {
         return r.method == "HEAD" ? resource_reply(r, body) : status_reply(404, "Not Found");
       },
       "404 Not Found", 4},
      {"500 without text", server.url("/f"),
       [](const HttpRequest&) {
         return HttpReply::raw("HTTP/1.1 500\r\nContent-Length: 0\r\n\r\n");
       },
       "HTTP 500"},
      {"a long text with a control byte", server.url("/f"),
       [&](const HttpRequest&) {
         return HttpReply::raw("HTTP/1.1 503 a\x01" + long_text + "\r\nContent-Length: 0\r\n\r\n");
       },
       "503 a?" + long_text.substr(0, 198)},
      {"closed before its length", server.url("/f"),
       [&](const HttpRequest& r) {
         HttpReply reply = resource_reply(r, body);
         if (r.method == "GET") reply.send_limit = reply.head.size() + 1000;
         return reply;
       },
       "the server closed the connection before the end of the answer (1000 of 5000 bytes)"},
      {"503 once", server.url("/f"), fails_first(1, status_reply(503, "Busy")), ""},
      {"an empty answer once", server.url("/f"),
       fails_first(1, HttpReply::raw("HTTP/1.0 200 OK\r\nContent-Length: 5000\r\n\r\n")), "", 1,
       std::nullopt, TVN_OPT_AUTO_RESUME},
  };
  TempDir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    calls = 0;
    server.set_handler(row.handler);
    EngineHarness e(1);
    const int slot = e.start({.url = row.url,
                              .save_path = dir / "out.bin",
                              .div_count = row.divisions,
                              .options = row.options,
                              .proxy = row.proxy});
    EXPECT_EQ(e.wait_final(slot, kDeadline),
              row.message.empty() ? TVN_NOTICE_FINISHED : TVN_NOTICE_FAILED);
    e.end();
    EXPECT_EQ(e.texts(TVN_NOTICE_MESSAGE), row.message.empty()
                                               ? std::vector<std::string>{}
                                               : std::vector<std::string>{row.message});
  }
}

}  // namespace
}  // namespace torvane::test
