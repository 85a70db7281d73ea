// Makes the README's picture of a printed page, doc/print-page.png: the
// example script printed from the browser page in headless Chromium with the
// default choices (vertical, A4 portrait), made a picture with pdftoppm
// (poppler-utils; fonts-ipafont-mincho for the Mincho face; the drivers as for
// doc/screenshot.js: NODE_PATH=build/web-drivers/node_modules).
//
//   node doc/print_picture.js [PAGE]   (default build/web/taletab.html)
const {execFileSync} = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {launch} = require('../web/tests/engines.js');

const root = path.join(__dirname, '..');
const [page = 'build/web/taletab.html'] = process.argv.slice(2);

(async () => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'taletab-picture-'));
  const browser = await launch('chromium', '/usr/bin/chromium');
  try {
    const tab = await browser.tab();
    await tab.open(`file://${path.resolve(root, page)}`);
    await tab.type('#author', '森 ハルカ');
    await tab.choose('#file', path.join(root, 'examples', 'scene.txt'));
    await tab.waitFor(() => Number(document.body.dataset.sheets) === 1);
    const pdf = path.join(work, 'scene.pdf');
    await tab.pdf(pdf);
    execFileSync('pdftoppm', ['-png', '-r', '60', '-singlefile', pdf, path.join(root, 'doc', 'print-page')]);
    console.log('wrote doc/print-page.png');
  } finally {
    await browser.close();
    fs.rmSync(work, {recursive: true, force: true});
  }
})();
