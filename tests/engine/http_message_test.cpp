// URL split: what the engine connects to (host, port, address) and what it
// puts on the request line; hosts are numeric so that no test asks a name
// server. Request texts and reply reading, compared byte for byte: a server
// sees exactly these bytes, and a header read one byte too short or too long
// shifts every body byte written after it.
#include "engine/http_message.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/url_split.h"
#include "engine/wide_sizes.h"

namespace torvane::engine {
namespace {

// An item record with the fields the split reads; frees what the split makes.
struct Record {
  ItemData item{};
  std::string url, proxy;

  // A proxy given is a proxy enabled.
  explicit Record(std::string u, const char* proxy_text = nullptr, int data_type = TVN_DATA_HTTP)
      : url(std::move(u)), proxy(proxy_text ? proxy_text : "") {
    item.url = url.data();
    item.proxy = proxy_text ? proxy.data() : nullptr;
    item.options = proxy_text ? TVN_OPT_USE_PROXY : 0;
    item.data_type = data_type;
    item.div_count = 1;
  }
  ~Record() {
    std::free(item.conn.host);
    std::free(item.request_path);
  }
};

// FTP items (data_type 2) come with port 2121 in the record.
TEST(UrlSplit, HostTargetAndPortForDirectAndProxiedRequests) {
  // url, proxy; then host, target and port after resolving
  const std::tuple<const char*, const char*, const char*, const char*, int> cases[] = {
      {"http://127.0.0.1", nullptr, "127.0.0.1", "/", 80},
      // The port is used; the Host keeps the bare name. Port 0 gives the
      // scheme's default (the https row), and (our choice) so does one past 65535.
      {"HTTP://127.0.0.1:8080/f", nullptr, "127.0.0.1", "/f", 8080},
      {"http://127.0.0.1:70000/f", nullptr, "127.0.0.1", "/f", 80},
      // A sign may lead and anything after the digits is ignored; a negative one gives 80.
      {"http://127.0.0.1:+81x/f", nullptr, "127.0.0.1", "/f", 81},
      {"http://127.0.0.1:-81/f", nullptr, "127.0.0.1", "/f", 80},
      // Through a proxy the target is the whole URL and the host keeps its port.
      {"http://127.0.0.1:8080/f?q", "127.0.0.1", "127.0.0.1:8080", "http://127.0.0.1:8080/f?q", 80},
      {"http://127.0.0.1/f", "127.0.0.1:3128", "127.0.0.1", "http://127.0.0.1/f", 3128},
      // FTP without a proxy keeps the port the record holds.
      {"ftp://127.0.0.1/pub/f", nullptr, "127.0.0.1", "/pub/f", 2121},
      {"FTP://127.0.0.1/pub/f", "127.0.0.1:8080", "127.0.0.1", "FTP://127.0.0.1/pub/f", 8080},
      // As pasted: bytes a target may not hold raw are escaped, escapes kept,
      // the fragment never sent; the user part goes to Authorization, except
      // for ftp:// through a proxy, which logs in with it.
      {"http://127.0.0.1/a b?c d\"|%41%g#e f", nullptr, "127.0.0.1", "/a%20b?c%20d%22%7C%41%25g",
       80},
      {"http://u:p%40@127.0.0.1:8080?q#f", nullptr, "127.0.0.1", "/?q", 8080},
      {"http://u:p@127.0.0.1/f g#x", "127.0.0.1:3128", "127.0.0.1", "http://127.0.0.1/f%20g", 3128},
      {"ftp://u:p@127.0.0.1/f#x", "127.0.0.1:8080", "127.0.0.1", "ftp://u:p@127.0.0.1/f", 8080},
      // https:// defaults to 443.
      {"HTTPS://127.0.0.1/f", nullptr, "127.0.0.1", "/f", 443},
      {"https://127.0.0.1:0/f", nullptr, "127.0.0.1", "/f", 443},
      // Through a proxy's tunnel the request names the path only.
      {"https://127.0.0.1:8443/f?q", "127.0.0.1:3128", "127.0.0.1:8443", "/f?q", 3128},
  };
  for (const auto& [url, proxy, host, target, port] : cases) {
    SCOPED_TRACE(url);
    const bool ftp = (url[0] | 0x20) == 'f';
    Record r(url, proxy, ftp ? TVN_DATA_FTP : TVN_DATA_HTTP);
    r.item.conn.port = ftp ? 2121 : 0;
    ASSERT_EQ(resolve_item(r.item), 0);
    EXPECT_STREQ(r.item.conn.host, host);
    EXPECT_STREQ(r.item.request_path, target);
    EXPECT_EQ(r.item.conn.port, port);
    fill_address(r.item);
    const std::uint8_t* a = r.item.conn.address;  // AF_INET, the port in network order, 127.0.0.1
    EXPECT_EQ(std::vector<int>(a, a + 8),
              (std::vector<int>{2, 0, port >> 8, port & 255, 127, 0, 0, 1}));
  }
  // An IPv6 proxy is refused before any lookup, as an IPv6 host is (the download table).
  Record v6("http://127.0.0.1/f", "[::1]:3128");
  EXPECT_EQ(resolve_item(v6.item), 1);
  EXPECT_EQ(unsupported_host_reason(v6.item), "IPv6 addresses are not supported yet: [::1]");
  Record off("http://127.0.0.1:81/f", "127.0.0.1:3128");
  off.item.options = 0;
  ASSERT_EQ(resolve_item(off.item), 0);
  EXPECT_EQ(off.item.conn.port, 81) << "a proxy given but not enabled";
}

// A control character in a request text would let it inject header lines.
TEST(UrlSplit, RefusesOtherSchemesAndControlCharacters) {
  // The URL and a further text of the request, when set.
  const std::tuple<const char*, char * ItemData::*, const char*> cases[] = {
      {"gopher://127.0.0.1/", nullptr, nullptr},
      {"https:/127.0.0.1/", nullptr, nullptr},
      {"http://127.0.0.1/a\r\nX-Injected: 1", nullptr, nullptr},
      {"http://127.0.0.1/a\tb", nullptr, nullptr},
      {"http://127.0.0.1/a", &ItemData::proxy, "127.0.0.1\r\n"},
      {"http://127.0.0.1/a", &ItemData::referer, "http://r/\nX: 1"},
      {"http://127.0.0.1/a", &ItemData::user_agent, "agent\x01"},
      // Bytes from 0x7f up are text (UTF-8), not control characters.
      {"http://127.0.0.1/\x7f\xc3\xa9", &ItemData::user_agent, "Agent \xe3\x81\x82"},
  };
  for (const auto& row : cases) {
    const auto& [url, field, text] = row;
    Record r(url);
    r.item.options = TVN_OPT_USE_PROXY;
    std::string copy = text ? text : "";
    if (field) r.item.*field = copy.data();
    EXPECT_EQ(split_url(r.item), &row == std::end(cases) - 1 ? 0 : 1) << &row - cases;
  }
}

TEST(UrlSplit, RedirectTargetsResolveAgainstTheAskedUrl) {
  const char* const base = "http://127.0.0.1:8080/a/b/c?q=1";
  const struct {
    const char* location;
    const char* resolved;
  } rows[] = {
      {"http://127.0.0.2/x", "http://127.0.0.2/x"},
      {"//127.0.0.3/y", "http://127.0.0.3/y"},
      {"/p/q.bin", "http://127.0.0.1:8080/p/q.bin"},
      {"d.bin", "http://127.0.0.1:8080/a/b/d.bin"},
      {"./d.bin", "http://127.0.0.1:8080/a/b/d.bin"},
      {"../x", "http://127.0.0.1:8080/a/x"},
      {"../../../../x", "http://127.0.0.1:8080/x"},
      {"..", "http://127.0.0.1:8080/a/"},
      {"e/../f?z=2#frag", "http://127.0.0.1:8080/a/b/f?z=2"},
      {"?z=2", "http://127.0.0.1:8080/a/b/c?z=2"},
      {"a:b/c", "a:b/c"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(resolve_location(base, row.location), row.resolved) << row.location;
  }
  EXPECT_EQ(resolve_location("http://127.0.0.1", "f"), "http://127.0.0.1/f");
}

TEST(HttpRequest, HeadAndGetTextsByteForByte) {
  // clang-format off
  struct Case {
    const char* name;
    std::vector<std::uint64_t> range_len, range_done;
    int b, auto_referer;
    const char *user_agent, *referer, *extra_header;
    std::string path, host, head, get;
    std::string_view if_range = {};
    std::string user = {};
  } cases[] = {
      // The start sums the ranges before b and b's own progress, never the
      // progress of the divisions before it, and goes past 4 GiB whole.
      // auto_referer 1 names the item URL.
      {"division 2, auto referer", {0x100000004, 0xFFFFFFFFu, 10}, {5, 9, 0x100000001}, 2, 1,
       nullptr, nullptr, nullptr, "/a", "h", "HEAD /a HTTP/1.0\r\nHost: h\r\n\r\n",
       "GET /a HTTP/1.0\r\nRange: bytes=12884901892-\r\nHost: h\r\nAccept: */*\r\n"
       "User-Agent: TVN\r\nReferer: http://h/a\r\nConnection: close\r\n\r\n"},
      // A given referer wins over auto_referer; the client's own agent and
      // lines reach the HEAD too, the referer does not.
      {"everything, in order", {10, 10}, {10, 4}, 1, 1, "UA/2 (x)", "R", "Cookie: a=1\r\nX: y\r\n",
       "/p", "h", "HEAD /p HTTP/1.0\r\nHost: h\r\nUser-Agent: UA/2 (x)\r\nCookie: a=1\r\nX: y\r\n\r\n",
       "GET /p HTTP/1.0\r\nRange: bytes=14-\r\nHost: h\r\nAccept: */*\r\nUser-Agent: UA/2 (x)\r\n"
       "Referer: R\r\nCookie: a=1\r\nX: y\r\nConnection: close\r\n\r\n"},
      // Through a proxy the target is the whole URL and the host keeps its port.
      {"proxy form", {500, 500}, {0, 20}, 1, 0, nullptr, nullptr, nullptr,
       "http://127.0.0.1:8080/d/f.iso", "127.0.0.1:8080",
       "HEAD http://127.0.0.1:8080/d/f.iso HTTP/1.0\r\nHost: 127.0.0.1:8080\r\n\r\n",
       "GET http://127.0.0.1:8080/d/f.iso HTTP/1.0\r\nRange: bytes=520-\r\nHost: 127.0.0.1:8080\r\n"
       "Accept: */*\r\nUser-Agent: TVN\r\nConnection: close\r\n\r\n"},
      // The validator the engine holds replaces the client's If-Range line.
      {"if-range", {10}, {3}, 0, 0, nullptr, nullptr, "Cookie: a=1\r\nif-range: \"old\"\r\nX: y\n",
       "/a", "h", "HEAD /a HTTP/1.0\r\nHost: h\r\nCookie: a=1\r\nX: y\n\r\n",
       "GET /a HTTP/1.0\r\nRange: bytes=3-\r\nHost: h\r\nAccept: */*\r\nUser-Agent: TVN\r\n"
       "Cookie: a=1\r\nX: y\nIf-Range: \"new\"\r\nConnection: close\r\n\r\n", "\"new\""},
      // A user part wins over a client's own Authorization line.
      {"user part", {10}, {0}, 0, 0, nullptr, nullptr, "authorization: Bearer old\r\nX: y\r\n", "/a",
       "h", "HEAD /a HTTP/1.0\r\nHost: h\r\nAuthorization: Basic dTpw\r\nX: y\r\n\r\n",
       "GET /a HTTP/1.0\r\nRange: bytes=0-\r\nHost: h\r\nAuthorization: Basic dTpw\r\nAccept: */*\r\n"
       "User-Agent: TVN\r\nX: y\r\nConnection: close\r\n\r\n", {}, "u:p@"},
  };
  // clang-format on
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string url = "http://" + c.user + c.host + c.path + "#f";
    ItemData item{};
    item.request_path = c.path.data();
    item.conn.host = c.host.data();
    item.url = url.data();
    item.user_agent = const_cast<char*>(c.user_agent);
    item.referer = const_cast<char*>(c.referer);
    item.extra_header = const_cast<char*>(c.extra_header);
    item.auto_referer = c.auto_referer;
    item.div_count = static_cast<std::int32_t>(c.range_len.size());
    WideSizes wide{0, c.range_len.data(), c.range_done.data()};
    std::string out = "stale text from an earlier request";
    build_head_request(item, out);
    EXPECT_EQ(out, c.head);
    build_get_request(item, ItemSizes(item, wide).next_byte(c.b), out, c.if_range);
    EXPECT_EQ(out, c.get);
  }
}

// Shown texts mask credentials (Basic ones in PastedUrl's notices).
TEST(HttpRequest, ShownTextsMaskCredentials) {
  std::string shown;
  const std::pair<std::string, std::string> masks[] = {
      {"GET / HTTP/1.0\r\nauthorization: Bearer abc\r\nX: y\r\n\r\n",
       "GET / HTTP/1.0\r\nauthorization: Bearer ********\r\nX: y\r\n\r\n"},
      {"GET ftp://u:pw@h/f HTTP/1.0\r\nHost: h\r\n\r\n",
       "GET ftp://u:********@h/f HTTP/1.0\r\nHost: h\r\n\r\n"},
      {"GET /a HTTP/1.0\r\nX-Authorization: k\r\n\r\n", ""},  // nothing to mask
  };
  for (const auto& [request, masked] : masks) {
    EXPECT_EQ(mask_credentials(request, shown), !masked.empty()) << request;
    EXPECT_EQ(shown, masked.empty() ? request : masked);
  }
}

TEST(HeaderEnd, EveryPrefixGivesZeroUntilTheEarliestTerminatorIsComplete) {
  // With the length of the header, its earliest terminator included.
  const std::pair<std::string, std::size_t> samples[] = {
      {"HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nbody", 38},
      {"HTTP/1.0 200 OK\nContent-Length: 4\n\nbody", 35},
      {"HTTP/1.0 200 OK\rContent-Length: 4\r\rbody", 35},
      {"HTTP/1.0 200 OK\nContent-Length: 4\n\r\n\rbody", 37},
      {"HTTP/1.0 302 Found\nLocation: /x\n\nX: y\r\n\r\nbody", 33}};
  for (const auto& [bytes, header_len] : samples) {
    // Bytes arrive in any split; each prefix is copied exactly, so reading
    // past it shows under ASan.
    for (std::size_t k = 0; k <= bytes.size(); ++k) {
      const std::vector<char> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(k));
      EXPECT_EQ(find_header_end(prefix.data(), k), k < header_len ? 0 : header_len)
          << '"' << bytes << "\" cut at " << k;
    }
  }
}

TEST(HeaderReading, LocationValue) {
  // A longer name ending in the wanted one is another header.
  const std::pair<std::string, const char*> cases[] = {
      {"HTTP/1.0 302 Found\r\nlocation: /b\r\n\r\n", "/b"},
      {"HTTP/1.0 302 Found\nX: 1\nLocation: /b\n\n", "/b"},
      {"HTTP/1.0 302 Found\r\nContent-Location: /c\r\n\r\n", "(none)"},
      {"HTTP/1.0 302 Found\r\nContent-Location: /c\r\nLocation: /l\r\n\r\n", "/l"}};
  for (const auto& [header, wanted] : cases) {
    std::string_view value;
    const bool found = find_header_value(header, "Location", value);
    EXPECT_EQ(found ? std::string(value) : "(none)", wanted) << header;
  }
}

TEST(HeaderReading, LengthsRangesAndValidators) {
  // -1: invalid; -2: missing; -3: lines that disagree.
  const std::pair<const char*, std::int64_t> lengths[] = {
      {"", -2},
      {"content-length: 4294967296\r\n", 4294967296},
      {"Content-Length: 4611686018427387904\r\n", 4611686018427387904},  // 2^62, the largest
      {"Content-Length: 4611686018427387905\r\n", -1},
      {"Content-Length: 18446744073709551617\r\n", -1},  // wraps a 64-bit sum to 1
      {"Content-Length: \r\n", -1},
      {"Content-Length: 5\r\nContent-Length: 5\r\n", 5},
      {"Content-Length: 5\r\nX: 1\r\ncontent-length: 6\r\n", -3},
      {"Content-Length: 7, 7\r\n", 7},
      {"Content-Length: 7, 8\r\n", -3},
      {"Content-Length: 7\r\nContent-Length: x\r\n", -1},
      {"Transfer-Encoding: gzip, chunked\r\nContent-Length: 9\r\n", -2}};
  for (const auto& [lines, expected] : lengths) {
    std::uint64_t value = 0;
    const LengthResult got =
        read_content_length(std::string("HTTP/1.0 200 OK\r\n") + lines + "\r\n", value);
    const std::int64_t read = got == LengthResult::kOk         ? static_cast<std::int64_t>(value)
                              : got == LengthResult::kMissing  ? -2
                              : got == LengthResult::kConflict ? -3
                                                               : -1;
    EXPECT_EQ(read, expected) << lines;
  }
  // Three digits or none (the decimal reader's limits: these readers and the URL port).
  EXPECT_EQ(read_status_code("HTTP/1.1 20"), kNotANumber);
  EXPECT_EQ(read_status_code("HTTP/1.1 2000"), 200);
  // first-last/total, or "none" when unreadable or impossible.
  const std::pair<const char*, const char*> ranges[] = {
      {"bytes 10-99/100", "10-99/100"},
      {"bytes 0-0/*", "0-0/*"},
      {"bytes 10-100/100", "none"},
      {"bytes 9-8/100", "none"},
      {"bytes 1-2/3x", "none"},
      {"items 0-1/2", "none"},
      {"bytes 4294967296-5368709119/5368709120", "4294967296-5368709119/5368709120"},
      {"bytes 0-1/4611686018427387905", "none"}};
  for (const auto& [value, expected] : ranges) {
    ContentRange r;
    const bool ok = read_content_range(
        std::string("HTTP/1.0 206 P\r\nContent-Range: ") + value + "\r\n\r\n", r);
    const std::string got = !ok ? "none"
                                : std::to_string(r.first) + "-" + std::to_string(r.last) + "/" +
                                      (r.total_known ? std::to_string(r.total) : "*");
    EXPECT_EQ(got, expected) << value;
  }
  // A weak tag cannot stand for a version: the date does.
  const std::string both = "HTTP/1.0 200 OK\r\nETag: \"x\"\r\nLast-Modified: D1\r\n\r\n";
  const std::string weak = "HTTP/1.0 200 OK\r\nETag: W/\"x\"\r\nLast-Modified: D1\r\n\r\n";
  EXPECT_EQ(answer_validator(both), "\"x\"");
  EXPECT_EQ(answer_validator(weak), "D1");
  EXPECT_EQ(validator_like(both, "D0"), "D1");
  EXPECT_EQ(validator_like(weak, "\"y\""), "W/\"x\"");
  std::string_view client;
  EXPECT_TRUE(find_if_range("Cookie: a\r\nIF-RANGE:  \"v\" \r\n", client));
  EXPECT_EQ(client, "\"v\"");
  EXPECT_FALSE(find_if_range("Cookie: a\r\n", client));
}

TEST(ChunkDecoder, EverySplitGivesThePayloadAndOnlyTheEndEnds) {
  const std::string framed =
      "4;name=v\r\nWiki\r\n5\r\npedia\r\nE \r\n in\r\n\r\nchunks.\r\n0\r\nTrailer: x\r\n\r\nafter";
  const std::string payload = "Wikipedia in\r\n\r\nchunks.";
  for (std::size_t cut = 0; cut <= framed.size(); ++cut) {
    std::vector<char> bytes(framed.begin(), framed.end());
    ChunkDecoder decoder;
    std::size_t first = 0, second = 0;
    const auto early = decoder.decode(bytes.data(), cut, first);
    // Payload of the first read stays at the front; the second read's
    // bytes are decoded in place after it, as in a division's share.
    std::memmove(bytes.data() + first, bytes.data() + cut, framed.size() - cut);
    const auto result = decoder.decode(bytes.data() + first, framed.size() - cut, second);
    EXPECT_EQ(std::string(bytes.data(), first + second), payload) << "cut at " << cut;
    EXPECT_EQ(result, ChunkDecoder::Result::kEnd) << "cut at " << cut;
    // Before the blank line after the trailer the body is not complete.
    EXPECT_EQ(early == ChunkDecoder::Result::kEnd, cut >= framed.size() - 5) << "cut at " << cut;
  }
  const std::string lf_only = "3\nabc\n0\n\n";
  std::vector<char> bytes(lf_only.begin(), lf_only.end());
  ChunkDecoder decoder;
  std::size_t n = 0;
  EXPECT_EQ(decoder.decode(bytes.data(), bytes.size(), n), ChunkDecoder::Result::kEnd);
  EXPECT_EQ(std::string(bytes.data(), n), "abc");
  // A chunk may pass 4 GiB; only more than 15 size digits are refused.
  for (const std::string bad : {"x\r\n", "\r\n", "3\r\nabcX", "3\r\nabc\rX",
                                "0000000000000001f\r\n", "3\r\nabc\r\n1000000000000000\r\n"}) {
    std::vector<char> in(bad.begin(), bad.end());
    ChunkDecoder d;
    EXPECT_EQ(d.decode(in.data(), in.size(), n), ChunkDecoder::Result::kBad) << bad;
  }
  std::string wide = "3\r\nabc\r\n140000000\r\nxy";
  ChunkDecoder d;
  EXPECT_EQ(d.decode(wide.data(), wide.size(), n), ChunkDecoder::Result::kMore);
  EXPECT_EQ(wide.substr(0, n), "abcxy");
}

}  // namespace
}  // namespace torvane::engine
