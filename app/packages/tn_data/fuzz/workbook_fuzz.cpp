// libFuzzer target of the workbook writer's round trip (clang, fuzz preset): the bytes, cut at each "\n|\n"
// into texts, are written as one column of a workbook and read back by a reader of its own (the ZIP
// directory, zlib's inflate, and the shared strings read as an XML reader reads them: line ends made LF, then
// the character references, then the workbook's _xHHHH_ escapes). Every text the writer may keep (valid UTF-8
// of characters XML allows) reads back equal.
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tn_data/parquet/utf8.h"
#include "tn_data/xlsx/xlsx.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

uint32_t le(const std::vector<uint8_t>& b, std::size_t at, int bytes) {
  check(at + static_cast<std::size_t>(bytes) <= b.size());
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
  return v;
}

// The named entry of the archive, inflated.
std::string entry(const std::vector<uint8_t>& zip, std::string_view name) {
  std::size_t end = zip.size() - 22;  // the end record, without a comment
  check(le(zip, end, 4) == 0x06054b50);
  std::size_t at = le(zip, end + 16, 4);
  for (uint32_t n = le(zip, end + 10, 2); n > 0; --n) {
    check(le(zip, at, 4) == 0x02014b50);
    const uint32_t method = le(zip, at + 10, 2), packed = le(zip, at + 20, 4), size = le(zip, at + 24, 4);
    const uint32_t nameLength = le(zip, at + 28, 2), extra = le(zip, at + 30, 2),
                   comment = le(zip, at + 32, 2);
    const uint32_t local = le(zip, at + 42, 4);
    const std::string_view entryName(reinterpret_cast<const char*>(zip.data()) + at + 46, nameLength);
    at += 46 + nameLength + extra + comment;
    if (entryName != name) continue;
    const std::size_t data = local + 30 + le(zip, local + 26, 2) + le(zip, local + 28, 2);
    check(method == 8 && data + packed <= zip.size());
    std::string out(size, '\0');
    z_stream z{};
    check(inflateInit2(&z, -15) == Z_OK);
    z.next_in = const_cast<Bytef*>(zip.data() + data);
    z.avail_in = packed;
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = size;
    check(inflate(&z, Z_FINISH) == Z_STREAM_END && z.total_out == size);
    inflateEnd(&z);
    return out;
  }
  check(false);
  return {};
}

// Element text as an XML reader gives it: CR LF and a lone CR become LF before references are read.
std::string xmlText(std::string_view raw) {
  std::string lf;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r') {
      lf += '\n';
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    } else {
      lf += raw[i];
    }
  }
  std::string out;
  for (std::size_t i = 0; i < lf.size(); ++i) {
    if (lf[i] != '&') {
      out += lf[i];
      continue;
    }
    const std::size_t semi = lf.find(';', i);
    check(semi != std::string::npos);
    const std::string_view name(lf.data() + i + 1, semi - i - 1);
    if (name == "amp")
      out += '&';
    else if (name == "lt")
      out += '<';
    else if (name == "gt")
      out += '>';
    else if (name == "quot")
      out += '"';
    else if (name == "apos")
      out += '\'';
    else {
      check(name.size() > 1 && name[0] == '#');
      const bool hex = name[1] == 'x';
      tn::appendCodePoint(out, static_cast<uint32_t>(std::stoul(std::string(name.substr(hex ? 2 : 1)),
                                                                nullptr, hex ? 16 : 10)));
    }
    i = semi;
  }
  return out;
}

// The workbook's own escape: _xHHHH_ is the character HHHH.
std::string unescapeWorkbook(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '_' && i + 6 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X') && s[i + 6] == '_' &&
        std::all_of(s.begin() + static_cast<std::ptrdiff_t>(i) + 2,
                    s.begin() + static_cast<std::ptrdiff_t>(i) + 6,
                    [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
      tn::appendCodePoint(out, static_cast<uint32_t>(std::stoul(s.substr(i + 2, 4), nullptr, 16)));
      i += 6;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::set<std::string> sharedStrings(const std::string& xml) {
  std::set<std::string> out;
  for (std::size_t at = xml.find("<si>"); at != std::string::npos; at = xml.find("<si>", at)) {
    const std::size_t open = xml.find('>', xml.find("<t", at)) + 1, close = xml.find("</t>", open);
    check(close != std::string::npos);
    out.insert(unescapeWorkbook(xmlText(std::string_view(xml).substr(open, close - open))));
    at = close;
  }
  return out;
}

// Valid UTF-8 of characters XML 1.0 allows: the texts the writer keeps as they are.
bool kept(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    const uint32_t cp = tn::nextCodePoint(p, end);
    if (cp == 0xFFFD || cp == 0xFFFE || cp == 0xFFFF || (cp < 0x20 && cp != 0x09 && cp != 0x0A && cp != 0x0D))
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> texts;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty() && texts.size() < 64) {
    const std::size_t cut = rest.find("\n|\n");
    texts.emplace_back(rest.substr(0, cut));
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 3);
  }
  std::vector<std::vector<tn::PqIn>> rows;
  for (const std::string& t : texts) rows.push_back({tn::PqIn(t)});
  const std::vector<std::string> kinds{"string"};
  std::vector<uint8_t> book;
  try {
    book = tn::writeXlsx({"text"}, rows, "Fuzz", &kinds);
  } catch (const tn::XlsxError&) {
    return 0;  // beyond a sheet's limits (a text over 32,767 characters)
  }
  const std::set<std::string> read = sharedStrings(entry(book, "xl/sharedStrings.xml"));
  for (const std::string& t : texts)
    if (!t.empty() && kept(t)) check(read.count(t) == 1);
  return 0;
}
