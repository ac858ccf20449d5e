// Parquet files: readParquet, PqTable and toTextTable; writeParquet and writeParquetColumns.
#pragma once

#include "tn_data/src/parquet/reader.h"
#include "tn_data/src/parquet/table.h"
#include "tn_data/src/parquet/writer.h"
