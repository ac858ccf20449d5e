// Interop checks against independent implementations (run by scripts/interop):
//   node interop.mjs --test <tn_pq_tool> <work dir> [sample.csv]
//   node interop.mjs --make-fixtures <tn_pq_tool> <fixtures dir>
//   node interop.mjs --bench-files <tn_pq_tool> <dir>
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync, existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { DuckDBInstance } from '@duckdb/node-api';
import ExcelJS from 'exceljs';
import { expectedTable, writeBenchFiles, writeMatrix } from './duckdb_files.mjs';

const [mode, tool, dir, sampleCsv] = process.argv.slice(2);
mkdirSync(dir, { recursive: true });
const instance = await DuckDBInstance.create(':memory:', { threads: '1' });
const conn = await instance.connect();

let passed = 0;
const failures = [];
function check(ok, what) {
  if (ok) ++passed;
  else failures.push(what);
}

function ourDump(path) {
  return JSON.parse(execFileSync(tool, ['dump', path], { encoding: 'utf8', maxBuffer: 1 << 30 }));
}

function sameValue(a, b) {
  if (a === null || b === null) return a === b;
  if (typeof a === 'object' || typeof b === 'object') return JSON.stringify(a) === JSON.stringify(b);
  return a === b;
}

// Cell-by-cell comparison of two tables in the fixture JSON form.
function compareTables(label, got, want) {
  check(JSON.stringify(got.columns) === JSON.stringify(want.columns),
        `${label}: columns ${JSON.stringify(got.columns)} vs ${JSON.stringify(want.columns)}`);
  check(got.rows.length === want.rows.length, `${label}: ${got.rows.length} rows vs ${want.rows.length}`);
  let bad = 0;
  for (let r = 0; r < Math.min(got.rows.length, want.rows.length); ++r)
    for (let c = 0; c < want.columns.length; ++c)
      if (!sameValue(got.rows[r][c], want.rows[r][c]) && bad++ < 5)
        failures.push(`${label}: row ${r + 1} column ${want.columns[c].name}: ` +
                      `${JSON.stringify(got.rows[r][c])} vs ${JSON.stringify(want.rows[r][c])}`);
  check(bad === 0, `${label}: ${bad} cells differ`);
}

async function ourFilesInDuckDb() {
  const tables = { recording: 'Tarnwick Desktop recording (interop)', allkinds: 'Tarnwick Desktop, powered by Fenwold',
                   empty: 'Tarnwick Desktop, powered by Fenwold', one: 'Tarnwick Desktop, powered by Fenwold',
                   multipage: 'Tarnwick Desktop, powered by Fenwold' };
  for (const [name, createdBy] of Object.entries(tables)) {
    const path = join(dir, `ours_${name}.parquet`);
    execFileSync(tool, ['write', name, path]);
    const ours = ourDump(path);
    const duck = await expectedTable(conn, path);
    check(duck.createdBy === createdBy, `${name}: DuckDB reads created-by "${duck.createdBy}"`);
    const types = (await conn.runAndReadAll(
      `SELECT name, duckdb_type FROM parquet_schema('${path}') WHERE num_children IS NULL`)).getRowsJS();
    const wantType = { text: 'VARCHAR', double: 'DOUBLE', timestamp: 'TIMESTAMP WITH TIME ZONE' };
    types.forEach(([col, t], k) =>
      check(t === wantType[ours.columns[k]?.kind], `${name}: column ${col} is ${t} in DuckDB`));
    compareTables(`our ${name} in DuckDB`, ours, duck);
    if (name === 'recording') {
      const head = await conn.runAndReadAll(
        `SELECT strftime(ts, '%Y-%m-%dT%H:%M:%S.%fZ'), underlying, contract, strike, "right", bid, ask, oi FROM read_parquet('${path}') LIMIT 3`);
      console.log('First rows of a recording, as DuckDB reads it:');
      for (const row of head.getRowsJS()) console.log('  ' + row.map(String).join(' | '));
    }
  }
}

async function duckDbFilesInOurs() {
  const sub = join(dir, 'duckdb');
  mkdirSync(sub, { recursive: true });
  const written = await writeMatrix(conn, sub);
  for (const f of written) compareTables(f.name, ourDump(f.path), f.expected);
}

// The console's CSV writer against DuckDB's CSV reader with every column as text: the same cells, commas,
// quotes and line breaks included.
async function consoleCsvInDuckDb() {
  const csvTool = join(dirname(tool), 'tn_console_csv_tool');
  const path = join(dir, 'console_table.csv');
  const want = JSON.parse(execFileSync(csvTool, [path], { encoding: 'utf8' }));
  const reader = await conn.runAndReadAll(
    `SELECT * FROM read_csv('${path}', header = true, all_varchar = true, delim = ',', quote = '"', escape = '"')`);
  const rows = reader.getRowsJS().map((r) => r.map((v) => v ?? ''));
  check(JSON.stringify(reader.columnNames()) === JSON.stringify(want.columns),
        `console CSV header in DuckDB: ${JSON.stringify(reader.columnNames())}`);
  compareTables('console CSV in DuckDB', { columns: want.columns.map((name) => ({ name })), rows },
                { columns: want.columns.map((name) => ({ name })), rows: want.rows });
}

function cellOf(ws, r, c) {
  const cell = ws.getRow(r).getCell(c);
  return { value: cell.value, type: cell.type };
}

async function workbooks() {
  const stem = 'tarnwick-greeks-SPY-2026-01-16-[calls]-and-puts';  // 45 characters, with [ and ]
  const path = join(dir, 'ours.xlsx');
  execFileSync(tool, ['xlsx', 'interop', path, stem]);
  const wb = new ExcelJS.Workbook();
  await wb.xlsx.readFile(path);
  check(wb.worksheets.length === 1, `workbook has ${wb.worksheets.length} sheets`);
  const ws = wb.worksheets[0];
  const wantName = 'tarnwick-greeks-SPY-2026-01-16-[calls]'.replace(/[[\]]/g, '-').slice(0, 31);
  check(ws.name === wantName, `sheet name "${ws.name}", wanted "${wantName}"`);
  check(wb.title === stem, `document title "${wb.title}"`);
  const T = ExcelJS.ValueType;
  const header = ['name', 'value', 'count', 'flag', 'when', 'note'];
  header.forEach((h, k) => {
    const c = cellOf(ws, 1, k + 1);
    check(c.value === h && c.type === T.String, `header ${k + 1}: ${JSON.stringify(c)}`);
    check(ws.getRow(1).getCell(k + 1).font?.bold === true, `header ${k + 1} is not bold`);
  });
  const want = [
    ['alpha', 1.5, 3, true, '2023-11-14T22:13:20.123Z', '=SUM(A1)'],
    ['a&b<c>d', null, -7, false, null, '  leading blanks'],
    ['_x0041_ stays', 0.1, null, null, null, 'line\nbreak'],
    ['bad \u0001 char', -2.5e-300, 2 ** 40, true, null, 'trailing '],
  ];
  want.forEach((row, r) => row.forEach((v, k) => {
    const c = cellOf(ws, r + 2, k + 1);
    const type = v === null ? T.Null : typeof v === 'number' ? T.Number : typeof v === 'boolean' ? T.Boolean : T.String;
    check(c.value === v && c.type === type,
          `cell ${String.fromCharCode(65 + k)}${r + 2}: ${JSON.stringify(c)}, wanted ${JSON.stringify(v)}`);
  }));
  check(ws.rowCount === want.length + 1, `row count ${ws.rowCount}`);

  // Every kind of text, line ends and the controls XML cannot carry among them, reads back unchanged.
  const stringsPath = join(dir, 'strings.xlsx');
  const texts = JSON.parse(execFileSync(tool, ['xlsx-strings', stringsPath], { encoding: 'utf8' }));
  const sw = new ExcelJS.Workbook();
  await sw.xlsx.readFile(stringsPath);
  const ss = sw.worksheets[0];
  check(ss.rowCount === texts.length + 1, `strings workbook: ${ss.rowCount} rows for ${texts.length} texts`);
  texts.forEach((t, k) => {
    const c = cellOf(ss, k + 2, 1);
    check(c.value === t && c.type === T.String,
          `string class ${k + 1}: ${JSON.stringify(c.value)?.slice(0, 80)}, wanted ${JSON.stringify(t).slice(0, 80)}`);
  });

  if (sampleCsv && existsSync(sampleCsv)) {
    const samplePath = join(dir, 'sample.xlsx');
    execFileSync(tool, ['xlsx', `csv:${sampleCsv}`, samplePath, 'canonical_book_10k']);
    const sb = new ExcelJS.Workbook();
    await sb.xlsx.readFile(samplePath);
    const s = sb.worksheets[0];
    const lines = readFileSync(sampleCsv, 'utf8').split(/\r?\n/).filter((l) => l.length > 0);
    const csvHeader = lines[0].split(',');
    check(s.rowCount === lines.length, `sample workbook: ${s.rowCount} rows for ${lines.length} CSV lines`);
    csvHeader.forEach((h, k) => check(s.getRow(1).getCell(k + 1).value === h.trim(), `sample header ${h}`));
    const first = lines[1].split(',');
    first.forEach((v, k) => {
      const c = cellOf(s, 2, k + 1);
      const n = Number(v);
      const ok = v === '' ? c.type === T.Null : Number.isFinite(n) && v.trim() !== '' ? c.value === n : c.value === v;
      check(ok, `sample cell ${k + 1}: ${JSON.stringify(c)} for "${v}"`);
    });
    console.log(`Sample workbook: ${s.rowCount} rows, header ${csvHeader.slice(0, 6).join(', ')}, …`);
  }

  const soffice = spawnSync('sh', ['-c', 'command -v soffice'], { encoding: 'utf8' }).stdout.trim();
  if (soffice) {
    const out = join(dir, 'soffice');
    mkdirSync(out, { recursive: true });
    const r = spawnSync(soffice, ['--headless', '--convert-to', 'csv', '--outdir', out, path], { encoding: 'utf8',
                                                                                                  timeout: 120000 });
    const csvs = existsSync(out) ? readdirSync(out).filter((f) => f.endsWith('.csv')) : [];
    check(r.status === 0 && csvs.length === 1, `LibreOffice conversion: ${r.stderr}`);
    if (csvs.length === 1) {
      const text = readFileSync(join(out, csvs[0]), 'utf8');
      check(text.startsWith('name,value,count,flag,when,note'), `LibreOffice CSV header: ${text.slice(0, 60)}`);
      check(text.includes('"=SUM(A1)"') || text.includes('=SUM(A1)'), 'LibreOffice CSV keeps =SUM(A1) as text');
    }
  } else {
    console.log('LibreOffice (soffice) is not on the path: its conversion check is skipped.');
  }
}

try {
  if (mode === '--test') {
    await ourFilesInDuckDb();
    await duckDbFilesInOurs();
    await consoleCsvInDuckDb();
    await workbooks();
  } else if (mode === '--make-fixtures') {
    const written = await writeMatrix(conn, dir);
    for (const f of written) compareTables(f.name, ourDump(f.path), f.expected);
    console.log(`Wrote ${written.length} fixtures to ${dir}`);
  } else if (mode === '--bench-files') {
    for (const f of await writeBenchFiles(conn, dir)) console.log(`Wrote ${f}`);
  } else {
    throw new Error(`unknown mode ${mode}`);
  }
} catch (e) {
  failures.push(String(e?.stack ?? e));
}
for (const f of failures) console.log('FAIL ' + f);
console.log(`interop: ${passed} passed, ${failures.length} failed`);
process.exit(failures.length ? 1 : 0);
