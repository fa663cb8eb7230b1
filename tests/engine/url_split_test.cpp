// URL split: what the engine connects to (host, port, address) and what it
// puts on the request line. Hosts are numeric so that no test asks a name
// server.
#include "engine/url_split.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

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

}  // namespace
}  // namespace torvane::engine

namespace torvane::engine {
namespace {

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

}  // namespace
}  // namespace torvane::engine
