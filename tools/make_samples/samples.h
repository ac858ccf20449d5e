// The built-in samples: synthetic chains written in the canonical columns and in vendor layouts.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tn_core/json.h"
#include "tn_core/models.h"
#include "tn_core/time.h"

namespace tn::samples {

struct SampleFile {
  std::string name;
  std::string title;
  Json jobOptions;            // null when the manifest entry has none
  std::string layout;         // the layout id the loader recognises
  std::vector<Quote> quotes;  // the generator's values, in file row order
  std::string bytes;          // the file's content
};

// Every sample is generated at this valuation time, with which the data screen loads it.
Time valuationTime();

std::vector<SampleFile> makeSamples();
// The manifest: {"files": [{"name", "title", "job_options"?}]}.
Json manifest(const std::vector<SampleFile>& files);
// Writes the manifest and every file into dir (created when missing).
void writeSamples(const std::filesystem::path& dir);

}  // namespace tn::samples
