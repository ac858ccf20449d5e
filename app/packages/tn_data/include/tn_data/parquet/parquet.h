// Parquet files: readParquet, PqTable and toTextTable; writeParquet and writeParquetColumns.
#pragma once

#include "tn_data/parquet/reader.h"
#include "tn_data/parquet/table.h"
#include "tn_data/parquet/writer.h"
