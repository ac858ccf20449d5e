// DuckDB's side of the load benchmarks: the files that load_files_bench reads, each loaded into a table in
// a loop in one process, with DuckDB's thread count set as asked. Prints best and median rows per second.
//   node bench_load.mjs <threads> <loads> <file>...
import { performance } from 'node:perf_hooks';
import { DuckDBInstance } from '@duckdb/node-api';

const [threadsText, loadsText, ...files] = process.argv.slice(2);
const threads = Number(threadsText), loads = Number(loadsText);
const instance = await DuckDBInstance.create(':memory:', { threads: String(threads) });
const conn = await instance.connect();

for (const path of files) {
  const reader = path.endsWith('.parquet') ? 'read_parquet' : 'read_csv';
  const load = `CREATE OR REPLACE TABLE loaded AS SELECT * FROM ${reader}('${path.replaceAll("'", "''")}')`;
  const seconds = [];
  for (let i = 0; i < loads; ++i) {
    const t0 = performance.now();
    await conn.run(load);
    seconds.push((performance.now() - t0) / 1000);
  }
  const rows = Number((await conn.runAndReadAll('SELECT count(*) FROM loaded')).getRowsJS()[0][0]);
  seconds.sort((a, b) => a - b);
  const best = rows / seconds[0] / 1e6, median = rows / seconds[Math.floor((seconds.length - 1) / 2)] / 1e6;
  const name = path.split('/').pop();
  console.log(`DuckDB threads ${threads}  ${name}: ${rows} rows, best ${best.toFixed(2)} M rows/s, ` +
              `median ${median.toFixed(2)} M rows/s over ${loads} loads`);
}
