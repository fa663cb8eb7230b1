// URL parsing for the program's own needs: the host of a URL (profile
// lookup), the domain of a host (second lookup step), following a link out of
// a fetched page (link jumping), and picking the URL out of a pasted line.
// The engine parses URLs for its requests by itself.
//
// Texts are 8-bit and compared byte by byte. All functions are pure and may
// run on any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace torvane {

// The longest URL the program holds (a 2048-byte field with its NUL).
inline constexpr std::size_t kMaxUrlChars = 2047;

// The text after "http://" or "https://" (any case) up to the next '/'; it
// may be empty and keeps a port or user part, except https's own port ":443",
// which goes (an https host is looked up with its port only when it is
// another). None without either scheme or without a '/' after the host, and
// when memory runs out (as for host_domain).
std::optional<std::string> url_host(std::string_view url);

// Everything after the second-to-last '.' of `host` (a port stays); none
// with fewer than two dots.
std::optional<std::string> host_domain(std::string_view host);

// Finds a link in `page` (its whole length; NULs in it are data):
//  skip N >= 1: the N-th "http://" or "https://" (first 'h' exact, rest in
//    any case), each search starting 7 bytes after the previous match,
//    running up to the first NUL, TAB, LF, CR, space or '"';
//  skip 0: the last "http://" or "https://" that starts before the first
//    occurrence of `file_name`, running to the end of that occurrence.
// On success the link, cut to 2047 characters, replaces `destination` and
// the result is 0; otherwise -1 and `destination` is unchanged.
int extract_page_link(std::string_view page, int skip, std::string_view file_name,
                      std::string& destination);

// The URL of one line: from the first "http://", "https://", "ttp://" or
// "ttps://" (exact case) to the end of the line, with an 'h' put in front of
// "ttp://" and "ttps://"; cut to 2047 characters. None when the line has
// none of them.
std::optional<std::string> line_url(std::string_view line);

// `url` as people are shown it (lists, the history, the logs): the password
// of a user part ("scheme://user:password@host/...") replaced by "********";
// anything else as it is. The stored URL keeps the password: it is needed to
// download.
std::string url_for_display(std::string_view url);

}  // namespace torvane
