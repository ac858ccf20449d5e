// Quote recordings: the Recorder writes each refreshed chain of a live feed as one Parquet file
// (<root>/<name>_<start stamp>Z/<write stamp>Z.parquet, 16 fixed columns then the computed series), and
// the readers list, join and search those files. Synchronous file work; callers that may read many files
// run the readers on a worker. Nothing stays open between calls.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tn_core/models.h"
#include "tn_core/time.h"
#include "tn_data/parquet/parquet.h"
#include "tn_desk_io/recording_table.h"

namespace tn::recording {

// The UTC time as "YYYYMMDDTHHMMSS" (the ISO text without "-" and ":", cut to 15 characters).
std::string stamp(Time t);

class Recorder {
 public:
  // Creates <root>/<name>_<stamp(now)>Z with any missing parents (owner-only access where made); throws
  // std::runtime_error with a sentence when it cannot. The name is used as given: callers clean it first.
  Recorder(std::filesystem::path root, std::string name, Time now = systemNow());

  // Writes one chain file for the dataset's quotes and series, through a temporary file renamed over the
  // final name, so a failed write leaves no truncated chain file. Throws std::runtime_error("The recording
  // <file> could not be written (<reason>).") and leaves count() unchanged on failure.
  void add(const Dataset& dataset, Time now = systemNow());

  int count() const { return count_; }
  const std::string& name() const { return name_; }
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::string name_;
  std::filesystem::path folder_;
  int count_ = 0;
};

struct Recording {
  std::filesystem::path folder;
  int files = 0;
};
// The folders directly in the root, newest first (descending path order), each with its number of chain
// files. A missing root gives an empty list.
std::vector<Recording> recordings(const std::filesystem::path& root);

// The chain files of the folder in file-name order, joined while their times rise (FrameOrder): a frame
// that goes back in time, repeats the time before it or has none is left out and named in the table's
// summary. A file that cannot be read throws its reader's failure (ParquetError, or std::runtime_error when
// the file cannot be opened).
RecordingTable readRecording(const std::filesystem::path& folder);

struct EarlierDay {
  std::string day;  // "YYYY-MM-DD" (UTC)
  std::filesystem::path file;
  PqTable rows;
};
// The last chain file of each of the two latest UTC days before today, newest first, over the recordings
// whose folder name contains "_" + symbol + "_" (exact case; the symbol as its folder names hold it).
std::vector<EarlierDay> previousDays(const std::filesystem::path& root, std::string_view symbol,
                                     Time now = systemNow());

// The files previousDays would read, without reading them: callers that cache the rows key them by these.
struct EarlierDayFile {
  std::string day;
  std::filesystem::path file;
};
std::vector<EarlierDayFile> earlierDayFiles(const std::filesystem::path& root, std::string_view symbol,
                                            Time now = systemNow());
// One chain file; throws the reader's failure as readRecording does.
PqTable readEarlierDay(const std::filesystem::path& file);

// Every recorded implied volatility of each contract, contracts in the order first met.
class IvHistory {
 public:
  const std::vector<std::string>& contracts() const { return contracts_; }
  const std::vector<double>* find(std::string_view contract) const;
  void add(std::string_view contract, double iv) { addAt(slotOf(contract), iv); }
  // The contract's place in contracts(), made at the end when new; addAt appends to that place.
  std::size_t slotOf(std::string_view contract);
  void addAt(std::size_t slot, double iv) { values_[slot].push_back(iv); }
  bool empty() const { return contracts_.empty(); }

 private:
  std::vector<std::string> contracts_;
  std::vector<std::vector<double>> values_;
  std::unordered_map<std::string, std::size_t> index_;
};
// Recordings (in recordings() order) whose folder name holds "_" + symbol + "_"; those without a
// "contract" or an "iv" column are skipped, and so are NaN and infinite volatilities and the frames that
// readRecording leaves out.
IvHistory ivHistory(const std::filesystem::path& root, std::string_view symbol);

// The 16 fixed recording columns, then the dataset's series names in ascending order.
std::vector<std::string> chainColumns(const Dataset& dataset);

// recording: what a chain file holds ("ts" the write time when a quote has none, "source" with the delay
// text). history: the history screen's table of the current data ("ts" the quote's or the load time as ISO
// text, "source" alone).
enum class RowMode { recording, history };
// The chain as columns in chainColumns order, with the writer's kinds.
std::vector<PqOutColumn> chainTable(const Dataset& dataset, Time now, RowMode mode);
// The same cells row by row.
std::vector<std::vector<PqIn>> chainRows(const Dataset& dataset, Time now, RowMode mode);

}  // namespace tn::recording
