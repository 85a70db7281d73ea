// The printed sheet's benchmark: for a generated script of 1 MB (about a
// full-length play) in headless Chromium and Firefox, how long the sheet
// takes to build after the conversion, its longest step (the longest the
// page is held up by it), in Chromium the longest task the browser saw
// meanwhile, and the PDF's pages and how long printing it took. Figures
// only: the goal is no step or task over about 50 ms.
//
//   node bench/print_bench.js [--megabytes 1] [--engines chromium,firefox]
//
// Needs the ordinary build's page and test drivers (build/web, and
// NODE_PATH=build/web-drivers/node_modules, which its tests install); the
// PDF's pages are counted with pdfinfo (poppler-utils). Files go to $TALETAB_BENCH_DIR (default /tmp/taletab-bench).
const {execFileSync} = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {launch} = require('../web/tests/engines.js');

const root = path.join(__dirname, '..');
const option = (name, fallback) => {
  const at = process.argv.indexOf(`--${name}`);
  return at < 0 ? fallback : process.argv[at + 1];
};
const MEGABYTES = Number(option('megabytes', '1'));
const PROGRAMS = {chromium: '/usr/bin/chromium', firefox: '/usr/bin/firefox-esr'};
const ENGINES = option('engines', 'chromium,firefox').split(',');
const work = process.env.TALETAB_BENCH_DIR || '/tmp/taletab-bench';
const web = path.join(root, 'build', 'web');
const page = path.join(web, 'taletab.html');

async function scriptOf(megabytes) {
  const file = path.join(work, `print-${megabytes}m.txt`);
  if (!fs.existsSync(file)) {
    fs.mkdirSync(work, {recursive: true});
    const generator = await require(path.join(web, 'web', 'tests', 'generated_scripts.js'))();
    const at = generator._taletab_generate(megabytes, megabytes * 1000 * 1000);
    fs.writeFileSync(file, generator.HEAPU8.subarray(at, at + generator._taletab_generated_size()));
  }
  return file;
}

// In the page, before a script is chosen: the longest task the browser reports, where it reports them (Chromium).
function watchTasks() {
  window.longestTaskMs = null;
  if (!PerformanceObserver.supportedEntryTypes.includes('longtask')) return;
  window.longestTaskMs = 0;
  new PerformanceObserver((list) => {
    // From the sheet's first step on: the conversion's and the preview's own are not the sheet's.
    const from = Number(document.body.dataset.sheetFrom);
    for (const entry of list.getEntries()) {
      if (entry.startTime >= from) window.longestTaskMs = Math.max(window.longestTaskMs, entry.duration);
    }
  }).observe({type: 'longtask'});
}

(async () => {
  const script = await scriptOf(MEGABYTES);
  console.log(`${os.cpus()[0].model}, ${os.cpus().length} cores; page ${fs.statSync(page).size} bytes; script ${fs.statSync(script).size} bytes`);
  console.log('engine   | sheet built | longest step | longest task | PDF pages | printed in');
  for (const engine of ENGINES) {
    const browser = await launch(engine, PROGRAMS[engine]);
    const tab = await browser.tab();
    await tab.open(`file://${page}`);
    await tab.run(watchTasks);
    await tab.choose('#file', script);
    await tab.waitFor(() => Number(document.body.dataset.sheets) === 1);
    const [sheetMs, stepMs, taskMs] = await tab.run(() => [document.body.dataset.sheetMs, document.body.dataset.sheetStepMs, window.longestTaskMs]);
    const pdf = path.join(work, `print-${MEGABYTES}m-${engine}.pdf`);
    const started = process.hrtime.bigint();
    await tab.pdf(pdf, 0);
    const printed = Number(process.hrtime.bigint() - started) / 1e9;
    const pages = /Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [pdf], {encoding: 'utf8'}))[1];
    await browser.close();
    console.log([engine.padEnd(8), `${sheetMs} ms`.padStart(11), `${stepMs} ms`.padStart(12),
                 (taskMs === null ? 'not told' : taskMs === 0 ? 'none ≥ 50 ms' : `${Math.round(taskMs)} ms`).padStart(12), pages.padStart(9), `${printed.toFixed(1)} s`.padStart(10)].join(' | '));
  }
})();
