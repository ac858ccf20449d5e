/*
 * Stores option chains as Parquet files, one per snapshot in a time-stamped folder, and reads them
 * back as a joined table, as the last file of earlier days, or as implied values per contract.
 * File names begin with a fixed-width UTC stamp, so sorting a folder's paths puts its files in
 * time order, which the readers depend on. Recorder writes under a temporary name and renames when
 * the bytes are on disk, so the readers, which look for the final suffix, do not pick up a
 * half-written file. readRecording and ivHistory pass each folder's frames through a FrameOrder of
 * their own, so both leave out the same ones.
 */
#include "tn_desk_io/recording.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <stdexcept>
#include <system_error>

#include "frame_order.h"
#include "tn_data/parquet/metadata.h"
#include "tn_data/parquet/thrift_compact.h"

namespace tn::recording {

namespace fs = std::filesystem;

namespace {

// Stands for an absent number in a double column.
constexpr double kNoNumber = std::numeric_limits<double>::quiet_NaN();
// The recorder's temporary files end in ".parquet.tmp" and so fail this suffix test.
constexpr std::string_view kChainSuffix = ".parquet";

// The order is binding: fixedKinds pairs with it by position, and chainTable fills the columns by
// number. A new column must be added in all three places.
const std::vector<std::string>& fixedColumns() {
  static const std::vector<std::string> names{"ts",    "underlying", "expiry", "contract", "strike", "right",
                                              "style", "bid",        "ask",    "mid",      "spot",   "T",
                                              "r",     "q",          "source", "oi"};
  return names;
}
const std::vector<std::string>& fixedKinds() {
  static const std::vector<std::string> kinds{"ts",     "string", "string", "string", "double", "string",
                                              "string", "double", "double", "double", "double", "double",
                                              "double", "double", "string", "double"};
  return kinds;
}

bool isChainFile(const fs::path& p) {
  const std::string s = p.string();
  // The length test must come first; for a shorter name the subtraction would wrap around and
  // compare would throw.
  return s.size() >= kChainSuffix.size() &&
         s.compare(s.size() - kChainSuffix.size(), kChainSuffix.size(), kChainSuffix) == 0;
}

// Chain files directly in the folder, ascending path order (the order of their write times).
std::vector<fs::path> chainFiles(const fs::path& folder) {
  std::vector<fs::path> files;
  // With an error code instead of exceptions, a folder that is missing or cannot be listed gives
  // the files found so far, possibly none.
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // Kept apart from ec, so a failed kind test on one entry does not end the walk.
    std::error_code kindEc;
    if (isChainFile(it->path()) && !it->is_directory(kindEc)) files.push_back(it->path());
  }
  // Directory iteration has no set order, so the time order comes from this sort.
  std::sort(files.begin(), files.end());
  return files;
}

bool nameHolds(const fs::path& folder, std::string_view symbol) {
  // The underscores on both sides keep similar symbols apart: "_SPX_" is found in
  // "x_SPX_20250102T150405Z" but not in "x_SPXW_20250102T150405Z".
  const std::string needle = "_" + std::string(symbol) + "_";
  return folder.filename().string().find(needle) != std::string::npos;
}

std::vector<std::uint8_t> readBytes(const fs::path& file) {
  const auto fail = [&](int err) {
    throw std::runtime_error("The recording file " + file.string() + " could not be read (" +
                             std::strerror(err ? err : EIO) + ").");
  };
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(errno);
  // One read of the size the file has, then to its end in case it grew meanwhile.
  struct stat st {};
  std::vector<std::uint8_t> bytes;
  // The size is only a first guess; if fstat fails, the loop starts from an empty buffer and grows
  // it.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  for (;;) {
    // A full buffer must grow before the next read, since a read of zero bytes would look like the
    // end. A 10,000-byte file fills its buffer, grows it to 20,000, reads 0 and is cut back to
    // 10,000 below.
    if (done == bytes.size()) bytes.resize(std::max<std::size_t>(bytes.size() * 2, 4096));
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      // A signal interrupted the read before any data came, so it is simply tried again.
      if (errno == EINTR) continue;
      ::close(fd);
      throw std::runtime_error("The recording file " + file.string() + " could not be read (read error).");
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(done);
  return bytes;
}

// Reads [at, at + n) of the file into buf at the same place; false when the file holds fewer bytes there.
bool readAt(int fd, std::vector<std::uint8_t>& buf, std::uint64_t at, std::uint64_t n) {
  while (n > 0) {
    const ssize_t got = ::pread(fd, buf.data() + at, n, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += static_cast<std::uint64_t>(got);
    n -= static_cast<std::uint64_t>(got);
  }
  return true;
}

// What a Parquet reading of only `columns` looks at, into `buf` at the file's own offsets: the leading
// magic, the footer and those columns' chunks. Other bytes are left as they were (buf is reused from file
// to file, so a frame costs the two columns, not the whole chain). A file whose footer does not read the
// way the reader reads it is read whole, so a damaged file gets the reader's own error.
std::span<const std::uint8_t> readColumnsOf(const fs::path& file, const std::vector<std::string>& columns,
                                            std::vector<std::uint8_t>& buf) {
  // The fallback for whatever the short way cannot handle. The returned span views buf, so it
  // holds only until buf is next changed.
  const auto whole = [&]() -> std::span<const std::uint8_t> {
    buf = readBytes(file);
    return buf;
  };
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  // readBytes opens the file again and throws the error with its reason.
  if (fd < 0) return whole();
  // Closes the descriptor on each of the many returns below, and also if an exception passes
  // through.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  // 12 bytes is the least a file can have: the magic at both ends and the 4-byte footer length. It
  // also keeps the subtractions from size below from wrapping.
  if (::fstat(fd, &st) != 0 || st.st_size < 12) return whole();
  const auto size = static_cast<std::uint64_t>(st.st_size);
  buf.resize(size);
  if (!readAt(fd, buf, 0, 4) || !readAt(fd, buf, size - 8, 8)) return whole();
  if (std::memcmp(buf.data(), "PAR1", 4) != 0 || std::memcmp(buf.data() + size - 4, "PAR1", 4) != 0) return whole();
  std::uint32_t footerLen = 0;
  std::memcpy(&footerLen, buf.data() + size - 8, 4);  // little-endian, as the files are
  // Checked before it is used, since a larger length would put the footer's start before the
  // leading magic. With size 1000 and length 200, the footer runs from 792 to 992.
  if (footerLen > size - 12) return whole();
  const std::uint64_t footerStart = size - 8 - footerLen;
  if (!readAt(fd, buf, footerStart, footerLen)) return whole();
  pq::FileMetaData meta;
  try {
    pq::CompactReader r(buf.data() + footerStart, footerLen, "its metadata");
    meta = pq::readFileMetaData(r);
  } catch (...) {
    // Any failure to parse the footer leads to a whole read, so the error comes from the real
    // reader.
    return whole();
  }
  if (meta.schema.empty()) return whole();
  // The first schema element is the root, so column c is described by element c + 1. A group with
  // another number of columns does not fit this flat layout and is read whole.
  const std::size_t ncols = meta.schema.size() - 1;
  for (const pq::RowGroup& g : meta.rowGroups) {
    if (g.columns.size() != ncols) return whole();
    for (std::size_t c = 0; c < ncols; ++c) {
      if (std::find(columns.begin(), columns.end(), meta.schema[c + 1].name) == columns.end()) continue;
      const pq::ColumnMetaData& m = g.columns[c].meta;
      // The chunk's place as the reader finds it.
      std::int64_t start = m.dataPageOffset;
      // A dictionary page stands before the data pages: with the dictionary at 4 and data at 100,
      // the chunk starts at 4.
      if (m.dictionaryPageOffset && *m.dictionaryPageOffset > 0 && *m.dictionaryPageOffset < start)
        start = *m.dictionaryPageOffset;
      // These bounds protect buf, because readAt writes at the offsets the file itself names. The
      // negative tests must precede the casts, which would turn such values into huge ones.
      if (start < 4 || m.totalCompressed < 0 ||
          static_cast<std::uint64_t>(start) + static_cast<std::uint64_t>(m.totalCompressed) > footerStart ||
          !readAt(fd, buf, static_cast<std::uint64_t>(start), static_cast<std::uint64_t>(m.totalCompressed)))
        return whole();
    }
  }
  return buf;
}

PqTable readChainFile(const fs::path& file) {
  return readParquet(readBytes(file));
}

double orNaN(const std::optional<double>& v) {
  return v ? *v : kNoNumber;
}

// Writes all bytes to a new file, flushed to the disk; the reason on failure.
std::optional<std::string> writeDurably(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
  // A leftover file of the same name is emptied first, and a new one is readable and writable by
  // its owner only.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::string(std::strerror(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // close may change errno, so the reason is saved before it.
      const int err = errno;
      ::close(fd);
      return std::string(std::strerror(err));
    }
    // write may take only part of the bytes; the loop goes on from there.
    done += static_cast<std::size_t>(n);
  }
  // Flushed before the caller renames, so the final name does not come to stand for content that
  // is still only in memory.
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    return std::string(std::strerror(err));
  }
  // close can report a late write error too, so it counts as a failure.
  if (::close(fd) != 0) return std::string(std::strerror(errno));
  return std::nullopt;
}

}  // namespace

// "2025-01-02T15:04:05" becomes "20250102T150405", 15 characters; whatever follows the seconds is
// cut. The fixed width is what makes text order equal time order.
std::string stamp(Time t) {
  std::string iso = isoUtc(t);
  std::erase_if(iso, [](char c) { return c == '-' || c == ':'; });
  return iso.substr(0, 15);
}

// ---- chain table ----

std::vector<std::string> chainColumns(const Dataset& dataset) {
  // Must give the same names in the same order as chainTable: the fixed columns, then the series.
  std::vector<std::string> names = fixedColumns();
  for (const auto& [name, values] : dataset.series()) names.push_back(name);  // the map keeps them sorted
  return names;
}

// Every column ends up with one value per quote, which chainRows depends on. The mode decides how
// the time is written, what replaces a missing one, and whether the delay is added to the source.
std::vector<PqOutColumn> chainTable(const Dataset& dataset, Time now, RowMode mode) {
  const std::vector<Quote>& quotes = dataset.quotes();
  const std::size_t n = quotes.size();
  std::vector<PqOutColumn> cols;
  const std::vector<std::string>& names = fixedColumns();
  const std::vector<std::string>& kinds = fixedKinds();
  for (std::size_t i = 0; i < names.size(); ++i) {
    cols.push_back({names[i], kinds[i], {}});
    cols.back().values.reserve(n);
  }
  // History rows carry the time as ISO text, so the column's kind has to change along with the
  // values put in below.
  if (mode == RowMode::history) cols[0].kind = "string";
  std::string source = dataset.source();
  if (mode == RowMode::recording && !dataset.delay().empty()) source += ": " + dataset.delay();

  for (const Quote& q : quotes) {
    // A quote without its own time gets the moment of recording, or in history mode the time the
    // dataset was loaded.
    const Time ts = q.ts ? *q.ts : (mode == RowMode::recording ? now : dataset.loadTime());
    if (mode == RowMode::recording)
      cols[0].values.emplace_back(ts);
    else
      cols[0].values.emplace_back(isoUtc(ts, 6));
    cols[1].values.emplace_back(q.underlying);
    cols[2].values.emplace_back(q.expiry);
    cols[3].values.emplace_back(q.label());
    cols[4].values.emplace_back(q.strike);
    cols[5].values.emplace_back(std::string(q.call ? "C" : "P"));
    cols[6].values.emplace_back(std::string(q.american ? "american" : "european"));
    cols[7].values.emplace_back(orNaN(q.bid));
    cols[8].values.emplace_back(orNaN(q.ask));
    cols[9].values.emplace_back(q.price);
    cols[10].values.emplace_back(q.spot);
    cols[11].values.emplace_back(q.T);
    cols[12].values.emplace_back(q.r);
    cols[13].values.emplace_back(q.q);
    cols[14].values.emplace_back(source);
    cols[15].values.emplace_back(orNaN(q.oi));
  }
  for (const auto& [name, values] : dataset.series()) {
    PqOutColumn c{name, "double", {}};
    c.values.reserve(n);
    // A series shorter than the quotes is filled up with NaN, and values beyond the last quote are
    // dropped.
    for (std::size_t i = 0; i < n; ++i) c.values.emplace_back(i < values.size() ? values[i] : kNoNumber);
    cols.push_back(std::move(c));
  }
  return cols;
}

// Turns the columns into rows by moving each cell out of the local table, so texts are not copied
// a second time.
std::vector<std::vector<PqIn>> chainRows(const Dataset& dataset, Time now, RowMode mode) {
  std::vector<PqOutColumn> cols = chainTable(dataset, now, mode);
  const std::size_t n = dataset.quotes().size();
  std::vector<std::vector<PqIn>> rows(n);
  for (std::size_t r = 0; r < n; ++r) {
    rows[r].reserve(cols.size());
    for (PqOutColumn& c : cols) rows[r].push_back(std::move(c.values[r]));
  }
  return rows;
}

// ---- recorder ----

Recorder::Recorder(fs::path root, std::string name, Time now)
    : name_(std::move(name)), folder_(std::move(root) / (name_ + "_" + stamp(now) + "Z")) {
  std::error_code ec;
  fs::create_directories(folder_, ec);
  if (ec)
    throw std::runtime_error("The recording folder " + folder_.string() + " could not be created (" +
                             ec.message() + ").");
  // Replaces the mode rather than adding to it, so access that the default mode gave to group or
  // others is removed.
  fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::replace, ec);
}

void Recorder::add(const Dataset& dataset, Time now) {
  const fs::path file = folder_ / (stamp(now) + "Z.parquet");
  const auto fail = [&](const std::string& reason) {
    throw std::runtime_error("The recording " + file.string() + " could not be written (" + reason + ").");
  };
  std::vector<std::uint8_t> bytes;
  try {
    // The whole file is built in memory first, so an encoding error leaves nothing on disk.
    bytes = writeParquetColumns(chainTable(dataset, now, RowMode::recording),
                                "Tarnwick Desktop recording (" + name_ + ")");
  } catch (const std::exception& e) {
    fail(e.what());
  }
  fs::path tmp = file;
  // Next to its target, so the rename stays within one file system and can replace the name in one
  // step.
  tmp += ".tmp";
  if (auto reason = writeDurably(tmp, bytes)) {
    std::error_code ignored;
    // A failed removal is ignored, so the write's own reason is the one reported.
    fs::remove(tmp, ignored);
    fail(*reason);
  }
  std::error_code ec;
  fs::rename(tmp, file, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
    fail(ec.message());
  }
  // Reached only after the rename, so failed writes are not counted.
  ++count_;
}

// ---- readers ----

std::vector<Recording> recordings(const fs::path& root) {
  std::vector<Recording> out;
  std::error_code ec;
  // No root folder simply means no recordings, not an error.
  if (!fs::is_directory(root, ec)) return out;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kindEc;
    if (it->is_directory(kindEc)) out.push_back({it->path(), 0});
  }
  // Descending paths put the newest first among folders with the same name, as the stamp follows
  // the name.
  std::sort(out.begin(), out.end(),
            [](const Recording& a, const Recording& b) { return a.folder > b.folder; });
  for (Recording& r : out) r.files = static_cast<int>(chainFiles(r.folder).size());
  return out;
}

RecordingTable readRecording(const fs::path& folder) {
  RecordingTable table;
  FrameOrder order;
  for (const fs::path& file : chainFiles(folder)) {
    const PqTable frame = readChainFile(file);
    // admit returns a reason when a frame is to be left out and nothing when it fits. The reason
    // is kept in the table, while a file that cannot be read throws and ends the whole reading.
    if (auto why = order.admit(file.filename().string(), frameTime(frame)))
      table.leaveOut(std::move(*why));
    else
      table.append(frame);
  }
  return table;
}

// The day comes from each file's own name rather than its folder's, so a recording that runs past
// midnight UTC counts for both days.
std::vector<EarlierDayFile> earlierDayFiles(const fs::path& root, std::string_view symbol, Time now) {
  const std::string today = isoUtc(now).substr(0, 10);
  std::map<std::string, fs::path, std::greater<>> latest;  // day → its last file, newest day first
  for (const Recording& rec : recordings(root)) {
    if (!nameHolds(rec.folder, symbol)) continue;
    for (const fs::path& file : chainFiles(rec.folder)) {
      const std::string name = file.filename().string();
      if (name.size() < 8 ||
          !std::all_of(name.begin(), name.begin() + 8, [](char c) { return c >= '0' && c <= '9'; }))
        continue;  // not a stamp the recorder writes
      const std::string day = name.substr(0, 4) + "-" + name.substr(4, 2) + "-" + name.substr(6, 2);
      if (day == today) continue;
      // A day met for the first time gets an empty path here, which the next test takes as "none
      // yet". Whole paths are compared, so between folders the folder name decides before the file
      // name.
      fs::path& kept = latest[day];
      if (kept.empty() || file > kept) kept = file;
    }
  }
  std::vector<EarlierDayFile> out;
  for (const auto& [day, file] : latest) {
    // The map runs from the newest day, so this keeps the two latest days that have files.
    if (out.size() == 2) break;
    out.push_back({day, file});
  }
  return out;
}

PqTable readEarlierDay(const fs::path& file) { return readChainFile(file); }

std::vector<EarlierDay> previousDays(const fs::path& root, std::string_view symbol, Time now) {
  std::vector<EarlierDay> out;
  // Taken by non-const reference so that the day and path can be moved into the result.
  for (EarlierDayFile& f : earlierDayFiles(root, symbol, now)) {
    PqTable rows = readChainFile(f.file);
    out.push_back({std::move(f.day), std::move(f.file), std::move(rows)});
  }
  return out;
}

// Null for a contract never seen. The pointer leads into values_, so look it up after the last
// slotOf, which may grow that store.
const std::vector<double>* IvHistory::find(std::string_view contract) const {
  auto it = index_.find(std::string(contract));
  return it == index_.end() ? nullptr : &values_[it->second];
}

// index_, contracts_ and values_ move in step: a new contract gets the current count as its slot
// and one entry in each.
std::size_t IvHistory::slotOf(std::string_view contract) {
  auto [it, fresh] = index_.try_emplace(std::string(contract), contracts_.size());
  if (fresh) {
    contracts_.emplace_back(contract);
    values_.emplace_back();
  }
  return it->second;
}

IvHistory ivHistory(const fs::path& root, std::string_view symbol) {
  IvHistory out;
  // Only the two columns it needs, read file by file; the kinds of a recording's first file rule its
  // later files as the joined table's do (a later "contract" of another kind is none, as is a missing one).
  ParquetLimits only;
  // "ts" is not part of the result, but frameTime needs it to decide whether a frame is admitted.
  only.onlyColumns = {"contract", "iv", "ts"};
  std::vector<std::uint8_t> buffer;
  for (const Recording& rec : recordings(root)) {
    if (!nameHolds(rec.folder, symbol)) continue;
    bool first = true;
    bool contractText = false;
    constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);
    std::vector<std::size_t> rowSlot;  // per row: the slot of its contract in the frame before
    FrameOrder order;
    for (const fs::path& file : chainFiles(rec.folder)) {
      const PqTable t = readParquet(readColumnsOf(file, only.onlyColumns, buffer), only);
      // Comes before the first-file step, so a frame that is left out does not fix the kinds for
      // the recording.
      if (order.admit(file.filename().string(), frameTime(t))) continue;  // as the joined table leaves it out
      const std::size_t contract = t.columnIndex("contract");
      const std::size_t iv = t.columnIndex("iv");
      if (first) {
        first = false;
        // Without a numeric "iv" and some "contract" in the first admitted frame, the whole
        // recording is given up; a later frame lacking "iv" costs only itself.
        if (contract == PqTable::npos || iv == PqTable::npos || t.kind(iv) != PqColumnKind::Double) break;
        contractText = t.kind(contract) != PqColumnKind::Double;
      }
      if (iv == PqTable::npos || t.kind(iv) != PqColumnKind::Double) continue;
      // If the first frame's contracts were text, a later numeric column is still used through its
      // cell text; if they were numbers, a later text column is not, and its rows go under the
      // empty key.
      const bool contractKept =
          contract != PqTable::npos && (contractText || t.kind(contract) == PqColumnKind::Double);
      // Only ever grows, so after a shorter frame the later rows still remember their slots.
      if (rowSlot.size() < t.rowCount()) rowSlot.resize(t.rowCount(), kNoSlot);
      for (std::size_t r = 0; r < t.rowCount(); ++r) {
        const double v = t.number(r, iv);
        if (!std::isfinite(v)) continue;
        // Owns the text that key may point to, so it must live until the slot is settled.
        std::string held;
        std::string_view key;
        if (contractKept && t.kind(contract) == PqColumnKind::Text)
          key = t.isNone(r, contract) ? std::string_view{} : t.text(r, contract);
        else if (contractKept)
          key = held = t.cellText(r, contract);
        // Frames mostly list the chain in the same order: the contract of this row in the frame before
        // is tried before the lookup.
        std::size_t& slot = rowSlot[r];
        // If row 5 held the same contract in the frame before, one comparison replaces the hash
        // lookup and the string it would build. Otherwise slotOf finds or adds the contract, and
        // the row remembers the new slot through the reference.
        if (slot == kNoSlot || out.contracts()[slot] != key) slot = out.slotOf(key);
        out.addAt(slot, v);
      }
    }
  }
  return out;
}

}  // namespace tn::recording
