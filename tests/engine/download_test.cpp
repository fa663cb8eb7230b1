// Whole downloads against the scripted server through libtorvane.so: the
// answers that must end in a byte-identical file or must fail (never in a
// wrong file reported finished), each failure saying why once (notice 401)
// and an item that gets past an error saying nothing, a page fetched into
// memory, and URLs with a user part: the bytes each request carries and the
// request texts the notices show.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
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
constexpr int kDone = TVN_NOTICE_FINISHED, kFail = TVN_NOTICE_FAILED;
using Body = std::shared_ptr<const std::string>;

Body bytes(std::size_t size, std::uint32_t seed = 3) {
  return std::make_shared<const std::string>(pattern_bytes(size, seed));
}

// A 206 from the request's start that sends `sent` to its end. It names
// the bytes up to `size` ("bytes A-B/<total>") with their length, or, with
// a null `total`, neither range nor length.
HttpReply partial(const HttpRequest& r, const Body& sent, std::size_t size, const char* total) {
  const auto from = static_cast<std::size_t>(r.range_start());
  std::string head = "HTTP/1.0 206 Partial Content\r\n";
  if (total != nullptr)
    head += "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(size - 1) + "/" +
            total + "\r\nContent-Length: " + std::to_string(size - from) + "\r\n";
  return {
      .head = head + "\r\n", .body = sent, .body_offset = from, .body_size = sent->size() - from};
}

class Download : public testing::Test {
 protected:
  ItemSetup item(const std::string& url, int divisions, std::uint32_t options = 0,
                 std::optional<std::string> proxy = {}) const {
    return {.url = url.rfind('/', 0) == 0 ? server_.url(url) : url,
            .save_path = target_,
            .div_count = divisions,
            .options = options,
            .proxy = std::move(proxy)};
  }
  std::string saved() const { return read_file(target_).value_or("<no file>"); }

  TempDir dir_;
  const std::string target_ = dir_ / "out.bin";
  ScriptedServer server_;
};

// Each row with an engine of its own, so the notices are the row's alone.
TEST_F(Download, AnswersEndFinishedByteIdenticalOrFail) {
  const Body body = bytes(300000, 7);
  std::atomic<int> calls{0};
  const auto same = [](HttpReply reply) { return [=](const HttpRequest&) { return reply; }; };
  // The first GET ends after 70000 bytes; a later one must go on from there.
  const HttpHandler early_close = [&](const HttpRequest& r) {
    HttpReply reply = resource_reply(r, body);
    if (r.method != "GET") return reply;
    if (calls++ == 0) reply.send_limit = reply.head.size() + 70000;
    return calls > 1 && r.range_start() != 70000 ? status_reply(500, "Wrong") : reply;
  };
  // Fails the GETs until `failures` of them have been answered with `failed`.
  const auto fails_first = [&](int failures, HttpReply failed) {
    return [&, failures, failed](const HttpRequest& r) {
      return r.method == "GET" && calls++ < failures ? failed : resource_reply(r, body);
    };
  };
  const Body other = bytes(300000, 9), small = bytes(5000);
  // What is left of `body` after it shrank; the HEAD still names the old size.
  const Body shrunk = std::make_shared<const std::string>(body->substr(0, 200000));
  const auto beyond_shrunk = [&](bool stale_gets) {
    return [&, stale_gets](const HttpRequest& r) {
      if (r.method == "HEAD") return resource_reply(r, body);
      if (r.range_start() >= 200000) return status_reply(416, "Range Not Satisfiable");
      return stale_gets ? partial(r, shrunk, 300000, "300000") : partial(r, shrunk, 200000, "*");
    };
  };
  // The same bytes to every GET, their header alone to a HEAD.
  const auto raw = [](std::string bytes) {
    return [bytes](const HttpRequest& r) {
      return HttpReply::raw(r.method == "HEAD" ? bytes.substr(0, bytes.find("\r\n\r\n") + 4)
                                               : bytes);
    };
  };
  // A HEAD answered by the file, each GET by `get`.
  const auto head_then = [&](HttpHandler get) {
    return [&, get](const HttpRequest& r) {
      return r.method == "HEAD" ? resource_reply(r, body) : get(r);
    };
  };
  const std::string chunked = "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string framed = chunked_body(*body, 1000);
  const std::string refused = "127.0.0.1:" + std::to_string(free_loopback_port());
  const std::string long_text(300, 'x');
  struct Row {
    const char* what;
    HttpHandler handler;
    int final, heads, gets;  // -1: not counted
    int divisions = 1;
    std::uint32_t options = 0;
    std::optional<std::string> saved{};  // for a finished row; none: the whole body
    std::optional<std::string> said{};   // the one message; "": none; "*": some; unset: any
    int max_gets = 1000;                 // never asking for ever
    std::string url = "/f";              // on the scripted server when it starts with '/'
    std::optional<std::string> proxy{};
  };
  const std::nullopt_t none = std::nullopt;
  // clang-format off
  const Row rows[] = {
      {"ranges", serve_resource(body), kDone, 1, 4, 4},
      {"no length: one division", serve_resource(body, {.omit_length = true}), kDone, 1, 1, 5},
      {"SpeedMode: no HEAD", serve_resource(body), kDone, 0, 4, 4, TVN_OPT_SPEED_MODE},
      {"206 at the wrong place is refused and asked again", [&](const HttpRequest& r) {
         if (r.method != "GET" || r.range_start() <= 0 || calls++ > 0)
           return resource_reply(r, body);
         return HttpReply::raw("HTTP/1.0 206 Partial\r\nContent-Range: bytes 0-99/300000\r\n"
                               "Content-Length: 100\r\n\r\n" + body->substr(0, 100));
       }, kDone, 1, 3, 2},
      {"early close with AutoResume", early_close, kDone, 1, 2, 1, TVN_OPT_AUTO_RESUME},
      {"early close without AutoResume", early_close, kFail, 1, 1, 1, 0, none,
       "the server closed the connection before the end of the answer (70000 of 300000 bytes)"},
      // Each such answer uses an attempt, so the item ends.
      {"a header and no body byte, AutoResume", [&](const HttpRequest& r) {
         const HttpReply reply = resource_reply(r, body);
         return r.method == "GET" ? HttpReply::raw(reply.head) : reply;
       }, kFail, 1, 3, 1, TVN_OPT_AUTO_RESUME},
      {"a redirect to itself ends after ten hops",
       same(status_reply(302, "Found", {}, {"Location: /f"})), kFail, 11, 0},
      {"302 not followed", same(status_reply(302, "Found", "moved away", {"location: /new"})),
       kDone, 1, 1, 1, TVN_OPT_IGNORE_REDIRECTION, "moved away"},
      // Also over the older file, which goes.
      {"length 0", same(HttpReply::raw("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n")),
       kDone, -1, -1, 2, 0, ""},
      {"no length, no body", same(HttpReply::raw("HTTP/1.0 200 OK\r\n\r\n")), kDone, -1, -1, 2, 0, ""},
      {"500 ignored", same(status_reply(500, "Oops", "error page")), kDone, 1, 1, 1,
       TVN_OPT_IGNORE_SERVER_ERROR, "error page"},
      {"503 uses every attempt", same(status_reply(503, "Busy")), kFail, 3, 0},
      {"503 once", fails_first(1, status_reply(503, "Busy")), kDone, 1, 2, 1, 0, none, ""},
      {"an empty answer once",
       fails_first(1, HttpReply::raw("HTTP/1.0 200 OK\r\nContent-Length: 300000\r\n\r\n")),
       kDone, 1, 2, 1, TVN_OPT_AUTO_RESUME, none, ""},
      {"404 to every GET of four divisions", [&](const HttpRequest& r) {
         return r.method == "HEAD" ? resource_reply(r, body) : status_reply(404, "Not Found");
       }, kFail, 1, -1, 4, 0, none, "404 Not Found"},
      {"500 without text", same(HttpReply::raw("HTTP/1.1 500\r\nContent-Length: 0\r\n\r\n")),
       kFail, -1, -1, 1, 0, none, "HTTP 500"},
      {"a long text with a control byte",
       same(HttpReply::raw("HTTP/1.1 503 a\x01" + long_text + "\r\nContent-Length: 0\r\n\r\n")),
       kFail, -1, -1, 1, 0, none, "503 a?" + long_text.substr(0, 198)},
      {"close before the header", same(HttpReply::raw("HTTP/1.0 2")), kFail, 3, 0},
      {"location too long", same(redirect_reply(301, server_.url("/" + std::string(2100, 'a')))),
       kFail, 1, 0},
      {"length past 2^62 fails at once",
       same(HttpReply::raw("HTTP/1.0 200 OK\r\nContent-Length: 4611686018427387905\r\n\r\n")),
       kFail, 1, 0, 2},
      {"page of 4 GiB is not fetched into memory",
       same(HttpReply::raw("HTTP/1.0 200 OK\r\nContent-Length: 4294967296\r\n\r\n")),
       kFail, 1, 0, 1, TVN_OPT_MEMORY_FETCH},
      // Contradictory or refusing answers: the whole file or a failure, never a wrong file.
      {"two Content-Length lines that differ",
       raw("HTTP/1.0 200 OK\r\nContent-Length: 5000\r\nContent-Length: 4000\r\n\r\n" + *small),
       kFail, -1, -1, 1, 0, none, "*"},
      {"HEAD smaller than the file", [&](const HttpRequest& r) {
         return r.method == "HEAD" ? status_reply(200, "OK", std::string(1000, 'h'))
                                   : resource_reply(r, body);
       }, kDone, -1, -1, 4, 0, none, "*", 4 + 4},
      {"a size that changes on every answer",
       [&](const HttpRequest& r) { return resource_reply(r, bytes(1000 + calls++)); },
       kFail, -1, -1, 2, 0, none, "*", 2 * 3 + 1},
      {"chunked, one division", raw(chunked + framed), kDone, -1, 1, 1, 0, none, ""},
      {"chunked behind a HEAD that gave a length",
       head_then([&](const HttpRequest&) { return HttpReply::raw(chunked + framed); }),
       kDone, -1, -1, 4, 0, none, "*", 4 + 1},
      {"chunked, cut before the last chunk", raw(chunked + framed.substr(0, framed.size() - 40)),
       kFail, -1, -1},
      {"302 without Location", raw("HTTP/1.0 302 Found\r\nContent-Length: 5\r\n\r\nmoved"),
       kFail, -1, 0, 1, 0, none, "*"},
      {"206 longer than its Content-Range", raw("HTTP/1.0 206 Partial\r\nContent-Range: bytes "
         "0-99/5000\r\nContent-Length: 5000\r\n\r\n" + *small), kFail, -1, -1},
      {"200 closed before its Content-Length, HEAD without one", [&](const HttpRequest& r) {
         HttpReply reply = resource_reply(r, body);
         if (r.method == "HEAD") return HttpReply::raw("HTTP/1.0 200 OK\r\n\r\n");
         reply.send_limit = reply.head.size() + 1000;
         return reply;
       }, kFail, -1, -1},
      {"the file changes after the first answer", [&](const HttpRequest& r) {
         return calls++ < 2 ? resource_reply(r, body, {.validator = "\"v1\""})
                            : resource_reply(r, other, {.validator = "\"v2\""});
       }, kDone, -1, -1, 4, 0, *other, "*", 4 + 4},
      {"416 inside a stale HEAD length, GETs name no total", beyond_shrunk(false), kDone, -1, -1,
       4, 0, *shrunk, "*"},
      {"416 inside a length that every answer still names", beyond_shrunk(true), kFail, -1, -1,
       4, TVN_OPT_AUTO_RESUME, none, "*"},
      {"416 for every start but byte 0", [&](const HttpRequest& r) {
         return r.method == "GET" && r.range_start() > 0
                    ? status_reply(416, "Range Not Satisfiable") : resource_reply(r, body);
       }, kDone, -1, -1, 4, 0, none, "*"},
      {"HEAD 501", [&](const HttpRequest& r) {
         return r.method == "HEAD" ? status_reply(501, "Refused") : resource_reply(r, body);
       }, kDone, -1, -1, 4, 0, none, "", 4},
      {"206 without Content-Range or length",
       head_then([&](const HttpRequest& r) { return partial(r, body, 0, nullptr); }),
       kDone, -1, -1, 4, 0, none, "*"},
      // Failures before any answer: only the message.
      {"refused", nullptr, kFail, 0, 0, 1, 0, none, "connection refused: " + refused, 0,
       "http://" + refused + "/f"},
      {"refused by the proxy", nullptr, kFail, 0, 0, 1, TVN_OPT_USE_PROXY, none,
       "connection refused: " + refused, 0, "http://files.invalid/f", refused},
      {"host not found", nullptr, kFail, 0, 0, 1, 0, none, "host not found: nowhere.invalid", 0,
       "http://nowhere.invalid:8080/f"},
      {"IPv6 host", nullptr, kFail, 0, 0, 1, 0, none,
       "IPv6 addresses are not supported yet: [::1]", 0, "http://[::1]:1/x"},
      {"scheme", nullptr, kFail, 0, 0, 1, 0, none,
       "the URL cannot be used: gopher:// is not supported (only http://, https:// and ftp://)", 0,
       "gopher://user:secret@127.0.0.1/f"},
      {"a control byte", nullptr, kFail, 0, 0, 1, 0, none,
       "the URL cannot be used: it holds a control character (a line break, a tab...)", 0,
       "http://127.0.0.1/a\x01b"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    calls = 0;
    server_.set_handler(row.handler);
    const std::size_t before = server_.request_count();
    // A longer file of that name is there: the download must not keep its tail.
    write_file(target_, std::string(400000, 'x'));
    EngineHarness e(1);
    EXPECT_EQ(
        e.wait_final(e.start(item(row.url, row.divisions, row.options, row.proxy)), kDeadline),
        row.final);
    e.end();
    const std::vector<std::string> said = e.texts(TVN_NOTICE_MESSAGE);
    EXPECT_EQ(said, !row.said || (row.said == "*" && !said.empty()) ? said
                    : row.said->empty()                             ? std::vector<std::string>{}
                                        : std::vector<std::string>{*row.said});
    const std::vector<std::int64_t> gets = server_.get_starts(before);
    const int got = static_cast<int>(gets.size());
    const int heads = static_cast<int>(server_.request_count() - before) - got;
    EXPECT_EQ(heads, row.heads < 0 ? heads : row.heads);
    EXPECT_EQ(got, row.gets < 0 ? got : row.gets) << heads;
    EXPECT_LE(got, row.max_gets);
    EXPECT_EQ(saved(), row.final == kDone ? row.saved.value_or(*body) : saved());
    std::remove(target_.c_str());
  }
}

// A page of no stated length past the 32768-byte buffer (with a length: the HTTPS tests).
TEST_F(Download, MemoryFetchHandsTheWholePageToTheNotice) {
  const Body page = bytes(100000);
  server_.set_handler(serve_resource(page, {.omit_length = true}));
  EngineHarness e(1);
  std::string received;
  e.answer(TVN_NOTICE_MEMORY_DONE, [&](EngineContext*, int, int, void* data) {
    const auto* disk = static_cast<DiskIO*>(data);
    received.assign(disk->buf_block, static_cast<std::size_t>(disk->buf_fill[0]));
    return 0;
  });
  EXPECT_EQ(e.wait_final(e.start(item("/page", 1, TVN_OPT_MEMORY_FETCH)), kDeadline), kDone);
  EXPECT_TRUE(received == *page);
  EXPECT_FALSE(path_exists(target_));
}

// Races the divisions that learn the whole file is coming against division 0's end.
TEST(Answers, ServerIgnoringRangesGivesTheWholeFileEveryRun) {
  constexpr int kParallel = 10;
  TempDir dir;
  for (const std::size_t size : {1, 3, 10240, 100000, 1 << 20}) {
    const Body body = bytes(size);
    ScriptedServer server(serve_resource(body, {.ignore_ranges = true}));
    for (const int divisions : {1, 4, 8}) {
      for (const std::uint32_t options : {0u, std::uint32_t{TVN_OPT_SPEED_MODE}}) {
        SCOPED_TRACE(testing::Message()
                     << size << " bytes, " << divisions << " divisions, options " << options);
        EngineHarness e(kParallel);
        store_relaxed(e.ctx().wait_ms, 2);
        const std::size_t before = server.request_count();
        std::vector<ItemSetup> items;
        for (int k = 0; k < kParallel; ++k) {
          const std::string name = "/r" + std::to_string(k);
          items.push_back({server.url(name), dir.path() + name, divisions, 0, options});
        }
        const std::vector<int> slots = e.start_together(items);
        for (int k = 0; k < kParallel; ++k) {
          EXPECT_EQ(e.wait_final(slots[k], kDeadline), TVN_NOTICE_FINISHED);
          EXPECT_TRUE(read_file(items[k].save_path) == *body);
          EXPECT_LE(server.get_starts(before, "/r" + std::to_string(k)).size(), divisions + 1u);
          std::remove(items[k].save_path.c_str());
        }
      }
    }
  }
}

// Escapes, fragments and file names of pasted URLs: the url_split and file name tables.
TEST(PastedUrl, RequestsCarryTheTargetAndCredentialsAsTheServerNeedsThem) {
  ScriptedServer server;
  const Body body = bytes(5000, 3);
  const std::string with_user = "http://us%20er:p%40ss@" + server.url("/f.bin").substr(7);
  const std::string kHost = "\r\nHost: 127.0.0.1\r\n",
                    kAuth = "\r\nAuthorization: Basic dXMgZXI6cEBzcw==\r\n",
                    kMasked = "\r\nAuthorization: Basic ********\r\n";
  server.set_handler([&](const HttpRequest& r) {
    return r.target == "/moved" ? redirect_reply(302, with_user + "#top") : resource_reply(r, body);
  });
  for (const std::string& url : {with_user, server.url("/moved")}) {  // a Location with a user part
    SCOPED_TRACE(url);
    TempDir dir;
    const std::size_t before = server.request_count();
    EngineHarness e(1);
    ASSERT_EQ(e.wait_final(e.start({.url = url, .save_path = dir / "out"}), kDeadline),
              TVN_NOTICE_FINISHED);
    EXPECT_TRUE(read_file(dir / "out") == *body);
    const auto requests = server.requests();
    int asked = 0;
    for (auto r = requests.begin() + static_cast<std::ptrdiff_t>(before); r != requests.end();
         ++r) {
      asked += r->target != "/moved";
      EXPECT_TRUE(r->target == "/moved" ||
                  (r->target == "/f.bin" && r->raw.find(kHost) != std::string::npos &&
                   r->raw.find(kAuth) != std::string::npos))
          << r->raw;
    }
    EXPECT_GE(asked, 2);  // the HEAD and a GET
    std::string shown;
    for (int code : {TVN_NOTICE_HEAD_SENT, TVN_NOTICE_GET_SENT})
      for (const std::string& text : e.texts(code)) shown += text;
    EXPECT_EQ(shown.find("dXMgZXI6cEBzcw"), std::string::npos) << shown;
    int masked = 0;
    for (std::size_t at = 0; (at = shown.find(kMasked, at)) != std::string::npos; ++at) ++masked;
    EXPECT_EQ(masked, asked);
  }
}

}  // namespace
}  // namespace torvane::test
