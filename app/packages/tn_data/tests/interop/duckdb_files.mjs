// Parquet files written by DuckDB, and the values each cell must read as, derived from DuckDB's own reading
// of the file (never from our reader).
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

const ROWS = 20;

// Every column type of the matrix, about 10 % nulls each (a different pattern per column).
const COLUMNS = [
  ['b', 'i % 2 = 0'],
  ['i8', '((i * 37) % 256 - 128)::TINYINT'],
  ['i16', '((i * 7919) % 65536 - 32768)::SMALLINT'],
  ['i32', '((i::BIGINT * 1000003) % 4294967296 - 2147483648)::INTEGER'],
  ['i64', `CASE i % 4 WHEN 0 THEN 9223372036854775807 WHEN 1 THEN -9223372036854775807 - 1
            ELSE i::BIGINT * 123456789012345 - 1000000000000000 END`],
  ['u64', `CASE i % 3 WHEN 0 THEN 18446744073709551615::UBIGINT WHEN 1 THEN (9223372036854775808 + i)::UBIGINT
            ELSE i::UBIGINT END`],
  ['f32', `CASE i % 9 WHEN 4 THEN 'nan'::FLOAT WHEN 5 THEN 'inf'::FLOAT WHEN 6 THEN '-inf'::FLOAT
            ELSE (i / 3.0 - 4)::FLOAT END`],
  ['f64', `CASE i % 7 WHEN 1 THEN 'nan'::DOUBLE WHEN 2 THEN 'inf'::DOUBLE WHEN 3 THEN '-inf'::DOUBLE
            ELSE i * 1.1e-3 - 0.5 END`],
  ['s_rep', `['SPY', 'QQQ', 'IWM', '日本株'][i % 4 + 1]`],
  ['s_uni', `'row ' || i || ' ü€' || repeat('x', i % 5)`],
  ['dt', `CASE WHEN i = 5 THEN DATE '9999-12-31' ELSE DATE '1969-12-25' + (i * 397 - 4000)::INTEGER END`],
  ['ts', `make_timestamp(CASE WHEN i = 5 THEN 253402300799999999 ELSE i * 86400123457 - 1000000000000 END)`],
  ['tstz', `make_timestamp(i * 3600000001 - 50000000000)::TIMESTAMPTZ`],
  ['ts_ms', `make_timestamp(i * 86400123000 - 777000)::TIMESTAMP_MS`],
  ['ts_ns', `make_timestamp_ns(i * 86400123456789 - 1000000000001)`],
  ['tm', `make_time(i % 24, (i * 7) % 60, (i * 13) % 60 + 0.123456)`],
  ['dec9', `((i * 12345) % 1000000 - 500000 || '.' || lpad((i % 100)::VARCHAR, 2, '0'))::DECIMAL(9,2)`],
  ['dec18', `((i * 98765432109) % 1000000000000 - 400000000000 || '.' || lpad((i * 7 % 1000000)::VARCHAR, 6, '0'))::DECIMAL(18,6)`],
  ['dec38', `(CASE WHEN i % 2 = 0 THEN '-' ELSE '' END || repeat(((i % 9) + 1)::VARCHAR, 1 + i % 28) || '.' ||
             lpad((i * 12345679 % 10000000000)::VARCHAR, 10, '0'))::DECIMAL(38,10)`],
  ['uuid', `md5(i::VARCHAR)::UUID`],
  ['blob', `CASE i % 3 WHEN 0 THEN '\\xFF\\x00ab'::BLOB WHEN 1 THEN 'plain'::BLOB ELSE encode('é' || i) END`],
];

export const VARIANTS = [];
for (const codec of ['uncompressed', 'snappy', 'gzip', 'zstd'])
  for (const version of ['v1', 'v2'])
    for (const groups of [1, 2]) VARIANTS.push({ codec, version, groups, name: `duckdb_${codec}_${version}_rg${groups}` });

export async function createSource(conn) {
  await conn.run("SET TimeZone = 'UTC'");
  const cols = COLUMNS.map(([name, expr], k) =>
    `CASE WHEN (i * 7 + ${k * 3}) % 10 = 0 THEN NULL ELSE ${expr} END AS ${name}`);
  await conn.run(`CREATE OR REPLACE TABLE src AS SELECT ${cols.join(', ')} FROM (SELECT range AS i FROM range(${ROWS}))
                  ORDER BY i`);
}

// Several row groups: DuckDB closes a group once ROW_GROUP_SIZE rows have arrived, one chunk at a time, so
// the source arrives as separate chunks.
function sourceQuery(groups) {
  if (groups === 1) return 'SELECT * FROM src';
  const per = Math.ceil(ROWS / groups);
  const parts = [];
  for (let g = 0; g < groups; ++g)
    parts.push(`SELECT * FROM (SELECT * FROM src LIMIT ${per} OFFSET ${g * per})`);
  return parts.join(' UNION ALL ');
}

export async function writeVariant(conn, v, path) {
  const rgs = v.groups === 1 ? 100000 : Math.ceil(ROWS / v.groups);
  await conn.run(`COPY (${sourceQuery(v.groups)}) TO '${path}'
                  (FORMAT parquet, COMPRESSION ${v.codec}, PARQUET_VERSION ${v.version}, ROW_GROUP_SIZE ${rgs})`);
  const meta = await conn.runAndReadAll(`SELECT count(DISTINCT row_group_id) FROM parquet_metadata('${path}')`);
  const got = Number(meta.getRowsJS()[0][0]);
  if (got !== v.groups) throw new Error(`${path}: ${got} row groups, wanted ${v.groups}`);
}

function kindOf(duckType) {
  if (duckType === 'BOOLEAN' || duckType === 'VARCHAR' || duckType === 'UUID' || duckType === 'BLOB') return 'text';
  if (duckType === 'DATE') return 'date';
  if (duckType.startsWith('TIMESTAMP')) return 'timestamp';
  if (duckType === 'TIME') return 'time';
  return 'double';
}

function fractionDigits(logical) {
  if (/MILLIS=MilliSeconds/.test(logical)) return 3;
  if (/NANOS=NanoSeconds/.test(logical)) return 9;
  return 6;
}

// The SQL that turns a column of DuckDB's reading into the text or number our reader must give.
function expression(name, duckType, digits) {
  const q = `"${name}"`;
  const kind = kindOf(duckType);
  if (duckType === 'BOOLEAN') return `CASE WHEN ${q} IS NULL THEN NULL WHEN ${q} THEN 'true' ELSE 'false' END`;
  if (duckType === 'BLOB') return `hex(${q})`;
  if (duckType === 'UUID') return `${q}::VARCHAR`;
  if (kind === 'date') return `strftime(${q}, '%Y-%m-%d')`;
  if (kind === 'time') return `strftime(DATE '2000-01-01' + ${q}, '%H:%M:%S.%f')`;
  if (kind === 'timestamp') {
    if (digits === 3) return `strftime(${q}, '%Y-%m-%dT%H:%M:%S.%gZ')`;
    if (digits === 6) return `strftime(${q}, '%Y-%m-%dT%H:%M:%S.%fZ')`;
    return `strftime(${q}, '%Y-%m-%dT%H:%M:%S.') ||
            lpad(((epoch_ns(${q}) % 1000000000 + 1000000000) % 1000000000)::VARCHAR, 9, '0') || 'Z'`;
  }
  if (duckType === 'DOUBLE' || duckType === 'FLOAT') return `${q}::DOUBLE`;
  // Integers and decimals as their exact text; JavaScript's Number() rounds it correctly.
  return `${q}::VARCHAR`;
}

export function jsonValue(v) {
  if (v === null || v === undefined) return null;
  if (typeof v === 'number') {
    if (Number.isNaN(v)) return { double: 'NaN' };
    if (!Number.isFinite(v)) return { double: v > 0 ? 'Infinity' : '-Infinity' };
    return v;
  }
  return v;
}

// The expected table of a Parquet file, from DuckDB's reading of it.
export async function expectedTable(conn, path) {
  await conn.run("SET TimeZone = 'UTC'");
  const schema = (await conn.runAndReadAll(
    `SELECT name, logical_type, duckdb_type FROM parquet_schema('${path}') WHERE num_children IS NULL`)).getRowsJS();
  const createdBy = (await conn.runAndReadAll(
    `SELECT created_by FROM parquet_file_metadata('${path}')`)).getRowsJS()[0][0] ?? '';
  const columns = schema.map(([name, logical, duckType]) => ({ name, kind: kindOf(duckType), duckType,
                                                                digits: fractionDigits(logical ?? '') }));
  const select = columns.map((c) => expression(c.name, c.duckType, c.digits)).join(', ');
  const rows = columns.length ? (await conn.runAndReadAll(`SELECT ${select} FROM read_parquet('${path}')`)).getRowsJS()
                              : [];
  const decoder = new TextDecoder('utf-8');
  const out = rows.map((r) => r.map((v, k) => {
    if (v === null) return null;
    const c = columns[k];
    if (c.duckType === 'BLOB') return decoder.decode(Buffer.from(v, 'hex'));
    if (c.kind === 'double' && typeof v === 'string') return Number(v);
    return jsonValue(v);
  }));
  return { createdBy, columns: columns.map(({ name, kind }) => ({ name, kind })), rows: out };
}

export async function writeMatrix(conn, dir) {
  await createSource(conn);
  const written = [];
  for (const v of VARIANTS) {
    const path = join(dir, `${v.name}.parquet`);
    await writeVariant(conn, v, path);
    const expected = await expectedTable(conn, path);
    writeFileSync(join(dir, `${v.name}.json`), JSON.stringify(expected, null, 0) + '\n');
    written.push({ ...v, path, expected });
  }
  return written;
}

// Large files for the read benchmark: the recording's shape with DuckDB's encodings.
export async function writeBenchFiles(conn, dir, rows = 1000000) {
  await conn.run("SET TimeZone = 'UTC'");
  await conn.run(`CREATE OR REPLACE TABLE big AS SELECT
      make_timestamp(1767225600000000 + range * 1000) AS ts,
      ['SPY', 'QQQ', 'IWM', 'SPX'][range % 4 + 1] AS underlying,
      '2026-0' || (1 + range % 9) || '-16' AS expiry,
      'C' || range AS contract,
      (400 + (range % 50) * 5)::DOUBLE AS strike,
      CASE WHEN range % 2 = 0 THEN 'C' ELSE 'P' END AS "right",
      CASE WHEN range % 3 = 0 THEN 'european' ELSE 'american' END AS style,
      (1.25 + (range % 1000) * 0.01)::DOUBLE AS bid, (1.35 + (range % 1000) * 0.01)::DOUBLE AS ask,
      (1.3 + (range % 1000) * 0.01)::DOUBLE AS mid, 601.17::DOUBLE AS spot, (0.1 + (range % 7) / 365.0)::DOUBLE AS "T",
      0.043::DOUBLE AS r, 0.012::DOUBLE AS q,
      'alpaca' AS source, (range * 10)::DOUBLE AS oi
    FROM range(${rows})`);
  const files = [
    ['duckdb_bench_snappy_v1.parquet', 'snappy', 'v1'],
    ['duckdb_bench_zstd_v2.parquet', 'zstd', 'v2'],
  ];
  for (const [name, codec, version] of files)
    await conn.run(`COPY big TO '${join(dir, name)}' (FORMAT parquet, COMPRESSION ${codec}, PARQUET_VERSION ${version})`);
  return files.map(([name]) => join(dir, name));
}
