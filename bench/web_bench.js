// The browser page's benchmark: prints how long a generated script (UTF-8
// by default; of 10 MB and 200 MB) takes to be converted and ready to save
// in headless Chromium and Firefox with each of the page's modules (SIMD and
// scalar, in turn in each round), the browser's memory meanwhile, and the
// WebAssembly conversion under node with each module against the program on
// the same script: the page's (engine "node": convert.js, as the worker runs
// it, up to the page's Blob) and the module's alone (engine "core": its C
// functions fed the script, the page's bytes dropped). Figures only: the
// goals are under 0.5 s and under 8 s in Chromium, Chromium within 2 times
// Firefox, the WebAssembly within 3 times the program, and the SIMD module
// at least 1.3 times as fast as the scalar one.
//
//   node bench/web_bench.js [--sizes 10,200] [--rounds 3] [--engines chromium,firefox]
//                           [--modules simd,scalar] [--encoding utf-8|shift-jis|utf-16]
//
// Times are medians of the rounds; the modules' ratio the median of each
// round's ratio. Browser memory is the proportional set size of all its
// processes, before the file is chosen and at the most while it is
// converted; the page's Blob is in it, until the browser moves large Blobs
// to disk. The wasm conversion under node is timed once it has run once, the
// program as a whole process.
//
// Chromium, which has a save-file picker, keeps the page as the worker made
// it and copies it only when it is saved: so its save is timed too, once a
// size with the module the page chooses, from the click to the page written
// through the picker's writable (to a file of the origin's private file
// system, which stands in for the picked one; a page opened from a file has
// none, so the page is served from 127.0.0.1 for this).
//
// Needs the ordinary build (build/taletab and the page in build/web) and
// npm ci --prefix web/tests. Scripts go to $TALETAB_BENCH_DIR (default /tmp/taletab-bench).
const {execFileSync} = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const {launch} = require('../web/tests/engines.js');
const {convertScript, decoderOf} = require('../web/convert.js');

const root = path.join(__dirname, '..');
const option = (name, fallback) => {
  const at = process.argv.indexOf(`--${name}`);
  return at < 0 ? fallback : process.argv[at + 1];
};
const SIZES = option('sizes', '10,200').split(',').map(Number);
const PROGRAMS = {chromium: '/usr/bin/chromium', firefox: '/usr/bin/firefox-esr'};
const ENGINES = Object.fromEntries(option('engines', 'chromium,firefox').split(',').map((name) => [name, PROGRAMS[name]]));
const ROUNDS = Number(option('rounds', '3'));
const ENCODING = option('encoding', 'utf-8');
// Each module: how the page is told to take it (the page takes the SIMD one where it can), and its file for node.
const MODULES = Object.fromEntries(option('modules', 'simd,scalar').split(',').map((name) => [name, {
  query: name === 'scalar' ? '?module=scalar' : '',
  file: name === 'scalar' ? 'taletab_module.js' : 'taletab_simd_module.js',
}]));
const MB = 1000 * 1000;
const work = process.env.TALETAB_BENCH_DIR || '/tmp/taletab-bench';
const web = path.join(root, 'build', 'web');
const page = path.join(web, 'taletab.html');
const program = path.join(root, 'build', 'taletab');

// The generated script of `megabytes` in ENCODING: the generator's Shift-JIS,
// or that in another encoding, cut at the last line end within the size.
async function scriptOf(megabytes) {
  const file = path.join(work, `web-${megabytes}m-${ENCODING}.txt`);
  if (fs.existsSync(file)) return file;
  fs.mkdirSync(work, {recursive: true});
  const generator = await require(path.join(web, 'web', 'tests', 'generated_scripts.js'))();
  const at = generator._taletab_generate(megabytes, megabytes * MB);
  let bytes = Buffer.from(generator.HEAPU8.subarray(at, at + generator._taletab_generated_size()));
  if (ENCODING !== 'shift-jis') {
    const text = new TextDecoder('shift_jis').decode(bytes);
    const utf16 = ENCODING === 'utf-16';
    bytes = utf16 ? Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(text, 'utf16le')]) : Buffer.from(text);
    const lineEnd = utf16 ? Buffer.from('\n\0', 'latin1') : Buffer.from('\n');
    bytes = bytes.subarray(0, bytes.lastIndexOf(lineEnd, megabytes * MB - lineEnd.length) + lineEnd.length);
  }
  fs.writeFileSync(file, bytes);
  return file;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

function programSeconds(script) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'taletab-bench-'));
  try {
    const times = [];
    for (let i = 0; i < ROUNDS; i++) {
      const started = process.hrtime.bigint();
      execFileSync(program, [script, path.join(folder, 'page.htm')]);
      times.push(Number(process.hrtime.bigint() - started) / 1e9);
    }
    return median(times);
  } finally {
    fs.rmSync(folder, {recursive: true, force: true});
  }
}

// Each round runs every module once, in turn, the order turned round from
// round to round; run(name) resolves to one run's {seconds, decoder, ...}.
// {name: its runs}.
async function paired(run) {
  const runs = Object.fromEntries(Object.keys(MODULES).map((name) => [name, []]));
  for (let i = 0; i < ROUNDS; i++) {
    const names = Object.keys(MODULES);
    if (i % 2) names.reverse();
    for (const name of names) runs[name].push(await run(name));
  }
  return runs;
}

async function nodeRun(taletab, file) {
  const started = process.hrtime.bigint();
  const {decoder} = await convertScript(taletab, file, {title: 'page.htm'});
  return {seconds: Number(process.hrtime.bigint() - started) / 1e9, decoder};
}

// The module's conversion alone: its C functions fed the script a megabyte
// at a time, as convert.js feeds them, and the page's bytes dropped (no copy, no Blob).
function coreRun(taletab, bytes) {
  const FEED_BYTES = 1024 * 1024;
  taletab.takeBlock = () => {};
  const converter = taletab._taletab_create(0, 0, 0, 0, 0, 0);
  const input = taletab._malloc(FEED_BYTES);
  const started = process.hrtime.bigint();
  for (let at = 0; at < bytes.length; at += FEED_BYTES) {
    const block = bytes.subarray(at, at + FEED_BYTES);
    taletab.HEAPU8.set(block, input);
    taletab._taletab_feed(converter, input, block.length);
  }
  taletab._taletab_finish(converter);
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  taletab._free(input);
  taletab._taletab_destroy(converter);
  taletab.takeBlock = null;
  return {seconds, decoder: decoderOf(taletab)};
}

// Under node with each module, paired: the page's conversion (convert.js's,
// as the worker runs it) and the module's alone. {page, core}: each {name: its runs}.
async function nodeRuns(script) {
  const bytes = fs.readFileSync(script);
  const file = new Blob([bytes]);
  const modules = {};
  for (const [name, module_] of Object.entries(MODULES)) {
    modules[name] = await require(path.join(web, 'web', module_.file))();
    await nodeRun(modules[name], file);  // once for the compiler to settle
  }
  return {page: await paired((name) => nodeRun(modules[name], file)), core: await paired(async (name) => coreRun(modules[name], bytes))};
}

// The memory of every process this one started (the browser's), in bytes:
// their proportional set sizes, which count memory they share once.
function browserMemory() {
  const pid = process.pid;
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const parent = Number(fs.readFileSync(`/proc/${entry}/stat`, 'utf8').split(') ')[1].split(' ')[1]);
      children.set(Number(entry), parent);
    } catch { /* gone meanwhile */ }
  }
  let bytes = 0;
  const family = new Set([pid]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [child, parent] of children) {
      if (family.has(parent) && !family.has(child)) { family.add(child); grew = true; }
    }
  }
  family.delete(pid);
  for (const member of family) {
    try {
      bytes += Number(/^Pss:\s+(\d+) kB/m.exec(fs.readFileSync(`/proc/${member}/smaps_rollup`, 'utf8'))[1]) * 1024;
    } catch { /* gone meanwhile */ }
  }
  return bytes;
}

// One conversion in a new tab of the page, told `query` (which module to take).
async function browserRun(browser, script, query) {
  const tab = await browser.tab();
  await tab.open(`file://${page}${query}`);
  const before = browserMemory();
  let peak = before;
  const sampler = setInterval(() => { peak = Math.max(peak, browserMemory()); }, 100);
  await tab.choose('#file', script);
  await tab.waitFor(() => document.body.dataset.state === 'done');
  clearInterval(sampler);
  const {convertMs, decoder} = await tab.run(() => ({...document.body.dataset}));
  await tab.close();
  return {seconds: Number(convertMs) / 1000, decoder, before, peak};
}

async function chromiumSaveSeconds(browser, script) {
  const server = http.createServer((request, response) => {
    response.writeHead(200, {'content-type': 'text/html'});
    fs.createReadStream(page).pipe(response);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const tab = await browser.tab();
  try {
    await tab.open(`http://127.0.0.1:${server.address().port}/taletab.html`);
    await tab.run(() => {
      window.showSaveFilePicker = async ({suggestedName}) => (await navigator.storage.getDirectory()).getFileHandle(suggestedName, {create: true});
    });
    await tab.choose('#file', script);
    await tab.waitFor(() => document.body.dataset.state === 'done');
    const started = process.hrtime.bigint();
    await tab.click('#save');
    await tab.waitFor(() => document.getElementById('saved').textContent || document.getElementById('message').textContent);
    const seconds = Number(process.hrtime.bigint() - started) / 1e9;
    const message = await tab.run(() => document.getElementById('message').textContent);
    if (message) throw new Error(`not saved: ${message}`);
    return seconds;
  } finally {
    await tab.close();
    server.close();
  }
}

(async () => {
  console.log(`${os.cpus()[0].model}, ${os.cpus().length} cores; ${ENCODING} scripts; medians of ${ROUNDS} rounds, the modules in turn`);
  console.log('script   | engine   | module    | ready to save | memory: before, peak | wasm/program');
  const mib = (bytes) => `${(bytes / 1024 / 1024).toFixed(0)} MiB`;
  const row = (megabytes, engine, runs, memory, program) => {
    const seconds = median(runs.map((run) => run.seconds));
    // Every run's module said which decoder it ran: one name, or all of them.
    const decoder = [...new Set(runs.map((run) => run.decoder))].join(', ');
    console.log([`${megabytes} MB`.padEnd(8), engine.padEnd(8), decoder.padEnd(9), `${seconds.toFixed(3)} s`.padStart(13),
                 memory.padStart(20), program ? `${(seconds / program).toFixed(2)}x`.padStart(12) : ''].join(' | '));
    return seconds;
  };
  // How many times the SIMD module's time the scalar one's takes: the median of the rounds' ratios.
  const ratio = (megabytes, engine, runs) => {
    if (!runs.simd || !runs.scalar) return;
    const ratios = runs.scalar.map((run, i) => run.seconds / runs.simd[i].seconds);
    console.log(`${megabytes} MB, ${engine}: the scalar module takes ${median(ratios).toFixed(2)} times the SIMD module's time`);
  };
  for (const megabytes of SIZES) {
    const script = await scriptOf(megabytes);
    const native = programSeconds(script);
    console.log(`${megabytes} MB: the program takes ${native.toFixed(3)} s`);
    const wasm = await nodeRuns(script);
    for (const runs of Object.values(wasm.page)) row(megabytes, 'node', runs, '', native);
    ratio(megabytes, 'node', wasm.page);
    for (const runs of Object.values(wasm.core)) row(megabytes, 'core', runs, '', native);
    ratio(megabytes, 'core', wasm.core);
    const first = {};
    for (const [engine, executable] of Object.entries(ENGINES)) {
      const browser = await launch(engine, executable);
      const runs = await paired((name) => browserRun(browser, script, MODULES[name].query));
      const saved = engine === 'chromium' ? await chromiumSaveSeconds(browser, script) : null;
      await browser.close();
      for (const moduleRuns of Object.values(runs)) {
        const memory = `${mib(Math.min(...moduleRuns.map((r) => r.before)))}, ${mib(Math.max(...moduleRuns.map((r) => r.peak)))}`;
        const seconds = row(megabytes, engine, moduleRuns, memory, null);
        first[engine] = first[engine] || seconds;
      }
      ratio(megabytes, engine, runs);
      if (saved !== null) console.log(`${megabytes} MB: Chromium writes the page through the save-file picker in ${saved.toFixed(3)} s`);
    }
    if (first.chromium && first.firefox) {
      console.log(`${megabytes} MB: Chromium takes ${(first.chromium / first.firefox).toFixed(2)} times Firefox's time (${Object.keys(MODULES)[0]} module)`);
    }
  }
})();
