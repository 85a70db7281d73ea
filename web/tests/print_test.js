// The script printed from the browser page to PDF in Chromium and Firefox,
// the page opened from its file: the PDF's glyphs, read back with poppler's
// pdftotext -raw -bbox (in the order they are drawn), must hold every row and nothing of the form, run top to
// bottom in columns read right to left with the names at the head of their
// columns, or left to right on the paper chosen; the page numbers (where the
// engine sets page margin boxes) must count the pages; the choices are kept.
//
//   node print_test.js PAGE SOURCE_DIR ENGINE=PATH...   (ENGINE chromium or firefox)
const assert = require('node:assert/strict');
const {execFileSync} = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {test, after} = require('node:test');
const {describeEngine} = require('./describe_engine.js');

const [pagePath, source] = process.argv.slice(2, 4).map((arg) => path.resolve(arg));
const engines = process.argv.slice(4);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'taletab-print-'));
after(() => { if (!process.env.KEEP) fs.rmSync(work, {recursive: true, force: true}); });
const scene = path.join(source, 'examples', 'scene.txt');

// The PDFs are read back by their glyphs' characters and boxes, which only
// the fonts the tests install (IPA's Mincho and Gothic, DejaVu for the rest)
// give as the checks expect: with Noto's CJK fonts installed too, Chromium
// sets the ellipsis in DejaVu, drawn sideways with its box an em too deep,
// and Firefox's PDF maps kanji to radicals and kana to nothing. The pages
// look the same; so the browsers see those fonts alone.
const fontConfig = path.join(work, 'fonts.conf');
fs.writeFileSync(fontConfig, `<?xml version="1.0"?>
<fontconfig>
  <dir>/usr/share/fonts/opentype/ipafont-mincho</dir>
  <dir>/usr/share/fonts/opentype/ipafont-gothic</dir>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <cachedir>${path.join(work, 'fontconfig')}</cachedir>
  <include ignore_missing="yes">/etc/fonts/conf.d</include>
</fontconfig>
`);
process.env.FONTCONFIG_FILE = fontConfig;
const sjis = new TextDecoder('shift_jis');
const MM = 72 / 25.4;

// A script of long stage directions (lines without a TAB, several columns
// each) between lines of dialogue, under scene headings: some pages' worth.
function longDirections() {
  const lines = [];
  for (let scene = 1; scene <= 6; scene++) {
    lines.push(`第${scene}場　長い夜`);
    for (let i = 0; i < 8; i++) {
      lines.push(`（${'雨が降りしきる中、男は窓辺に立ち尽くしている。遠くで汽笛が鳴る。'.repeat(8)}${scene}-${i}）`);
      lines.push(`ハルカ\t${scene}場の${i}番目のせりふ。まだ終わらない。`);
      lines.push(`ソウタ\tそうだね、${i + 10}時には帰ろう。`);
    }
    lines.push('');
  }
  const file = path.join(work, 'directions.txt');
  fs.writeFileSync(file, Buffer.from(new TextEncoder().encode(lines.join('\r\n') + '\r\n')));
  return {file, lines};
}

// The lines of a script as printed: [name, words] ('' for a line without a
// TAB, whose words are the line), markup taken out.
function printedLines(lines) {
  return lines.filter((line) => line !== '').map((line) => {
    const fields = line.replace(/<[^>]*>/g, '').split('\t');
    return fields.length > 1 ? [fields[0], fields[fields.length - 1]] : ['', fields[0]];
  });
}

const linesOf = (file) => sjis.decode(fs.readFileSync(file)).split('\r\n').slice(0, -1);

// The PDF's pages: {width, height, words: [{x0, y0, x1, y1, text}]} in the order they are drawn.
function pdfPages(file) {
  const xml = execFileSync('pdftotext', ['-raw', '-bbox', file, '-'], {encoding: 'utf8', maxBuffer: 256 * 1024 * 1024});
  const unescape = (text) => text.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&amp;/g, '&');
  return xml.split('<page ').slice(1).map((page) => ({
    width: Number(/width="([\d.]+)"/.exec(page)[1]),
    height: Number(/height="([\d.]+)"/.exec(page)[1]),
    words: Array.from(page.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g),
      ([, x0, y0, x1, y1, text]) => ({x0: Number(x0), y0: Number(y0), x1: Number(x1), y1: Number(y1), text: unescape(text)})),
  }));
}

// The whole PDF's text, without spaces.
const textOf = (pages) => pages.flatMap((page) => page.words.map((word) => word.text)).join('').replace(/\s/g, '');

// Where `wanted` stands in `text` at or after `from`, -1 if nowhere. A
// glyph the PDF gives no character for (a vertical form, in Firefox's) stands for any.
function findFrom(text, wanted, from) {
  const chars = Array.from(wanted.replace(/\s/g, ''));
  const have = Array.from(text.slice(from));
  for (let at = 0; at + chars.length <= have.length; at++) {
    if (chars.every((char, i) => have[at + i] === char || have[at + i] === '\ufffd')) return from + have.slice(0, at).join('').length;
  }
  return -1;
}

// Every line's name and words, in the script's order.
function assertEveryRow(pages, lines) {
  const text = textOf(pages);
  let at = 0;
  for (const [name, words] of printedLines(lines)) {
    const found = findFrom(text, name + words, at);
    assert.notEqual(found, -1, `the row ${name}｜${words.slice(0, 20)}… is printed, in its place`);
    at = found + 1;
  }
}

// The glyphs (one word each, as vertical text is read) that spell `wanted` on `page`, one run of them for each time.
function runsOf(page, wanted) {
  const chars = Array.from(wanted);
  const runs = [];
  for (let i = 0; i + chars.length <= page.words.length; i++) {
    if (chars.every((char, j) => page.words[i + j].text === char)) runs.push(page.words.slice(i, i + chars.length));
  }
  return runs;
}

const near = (a, b, within = 1) => Math.abs(a - b) <= within;

for (const engine of engines) {
  describeEngine(engine, (name, tabs) => {
    let tab;

    // The script converted, its sheet built, printed to a PDF; its pages. `choices`: the print controls' values to set first.
    async function print(script, choices = {}) {
      tab = await tabs.open();
      await tab.open(`file://${pagePath}`);
      await tab.type('#author', '森 ハルカ');
      for (const [id, value] of Object.entries(choices)) {
        await tab.run((id, value) => {
          const control = document.getElementById(id);
          control.value = value;
          control.dispatchEvent(new Event('change'));
        }, id, value);
      }
      const sheets = await tab.run(() => Number(document.body.dataset.sheets || 0));
      await tab.choose('#file', script);
      await tab.waitFor((n) => Number(document.body.dataset.sheets || 0) > n && !document.querySelector('#print').disabled, sheets);
      const pdf = path.join(work, `${name}-${path.basename(script)}-${Object.values(choices).join('-')}.pdf`);
      await tab.pdf(pdf);
      return pdfPages(pdf);
    }

    test('the example prints vertically: names at the head of their columns, the words at one depth, columns right to left', async () => {
      const lines = linesOf(scene);
      const pages = await print(scene);
      assert.equal(pages.length, 1);
      const [page] = pages;
      assert.ok(near(page.width, 210 * MM, 2) && near(page.height, 297 * MM, 2), 'A4 portrait');
      assertEveryRow(pages, lines);
      const text = textOf(pages);
      assert.ok(text.includes('scene') && text.includes('森ハルカ'), 'the title and the author');
      for (const control of ['脚本ファイル', 'ページを保存', '例の脚本', '作者名', 'メールアドレス', '書き方', '印刷', 'プレビュー', 'taletab', 'MIT']) {
        assert.ok(!text.includes(control), `nothing of the form is printed: ${control}`);
      }

      // One spoken line, glyph by glyph: one column, top to bottom.
      const [said] = runsOf(page, '表の道が混んでて');
      assert.ok(said, 'the words are read one glyph at a time');
      for (let i = 1; i < said.length; i++) {
        assert.ok(near(said[i].x0, said[0].x0) && said[i].y0 > said[i - 1].y0, `glyph ${said[i].text} below ${said[i - 1].text}`);
      }
      // Each speaker's name heads a column at one height, and the words start at one depth below the names.
      // (A name heads its column: the glyph drawn before it is in another; in the direction and the author's name it is not.)
      const names = ['ソウタ', 'ハルカ'].flatMap((who) => runsOf(page, who))
        .filter(([first]) => !near(page.words[page.words.indexOf(first) - 1].x0, first.x0, 3))
        .map(([first, ...rest]) => ({first, last: rest[rest.length - 1]}))
        .sort((a, b) => page.words.indexOf(a.first) - page.words.indexOf(b.first));
      assert.equal(names.length, 7);
      for (const {first, last} of names) {
        assert.ok(near(first.y0, names[0].first.y0), 'the names begin at one height');
        const index = page.words.indexOf(last);
        const firstWord = page.words[index + 1];
        assert.ok(near(firstWord.x0, first.x0, 3), 'the words in the name\'s column');
        assert.ok(firstWord.y0 > last.y1, 'the words below the name');
        const depths = names.map((n) => page.words[page.words.indexOf(n.last) + 1].y0);
        assert.ok(depths.every((depth) => near(depth, depths[0])), `the words begin at one depth: ${depths}`);
      }
      // The columns go from right to left, in the script's order.
      const xs = names.map(({first}) => first.x0);
      assert.deepEqual(xs, [...xs].sort((a, b) => b - a));
      // The heading and the stage direction below it stand higher than the words.
      const [[heading]] = runsOf(page, '第一場');
      const [[bench]] = runsOf(page, 'ベンチにハルカ');
      const direction = page.words[page.words.indexOf(bench) - 1];
      assert.ok(heading.x0 > direction.x0 && direction.x0 > names[0].first.x0, 'heading, direction, then the dialogue');
      assert.ok(heading.y0 < direction.y0 && direction.y0 > page.words[page.words.indexOf(names[0].last) + 1].y0,
                'the direction is set deeper than the words, the heading higher');
    });

    test('long stage directions print whole, with every line of dialogue, in both writings; the pages are counted', async () => {
      const {file, lines} = longDirections();
      for (const [choices, layout] of [
        [{}, 'vertical'],
        [{'print-writing': 'horizontal', 'print-paper': 'B5', 'print-orientation': 'landscape'}, 'horizontal'],
      ]) {
        const pages = await print(file, choices);
        await tabs.close();
        assertEveryRow(pages, lines);
        // Each row (none is longer than a page) whole on one page, and each heading on the page of the row after it.
        const pageTexts = pages.map((page) => textOf([page]));
        const rows = printedLines(lines).map(([who, words]) => who + words);
        rows.forEach((row, i) => {
          const together = row.startsWith('第') ? row + rows[i + 1] : row;
          assert.ok(pageTexts.some((text) => findFrom(text, together, 0) !== -1), `${layout}: ${together.slice(0, 30)}… on one page`);
        });
        for (const page of pages) {
          assert.ok(page.words.every((word) => word.x0 >= 0 && word.x1 <= page.width && word.y1 <= page.height), `${layout}: nothing off the paper`);
        }
        // Some 6 × 8 directions of 4 columns each (vertical A4) or 4 lines each (horizontal B5): pages, not one, not hundreds.
        assert.ok(pages.length >= 4 && pages.length <= 40, `${layout}: ${pages.length} pages`);
        if (layout === 'horizontal') {
          assert.ok(near(pages[0].width, 250 * MM, 2) && near(pages[0].height, 176 * MM, 2), 'B5 landscape');
          // Horizontal: the name left of its words, on their line.
          const word = pages[0].words.find((w) => w.text.includes('1場の0番目'));
          const who = pages[0].words[pages[0].words.indexOf(word) - 1];
          assert.equal(who.text, 'ハルカ');
          assert.ok(who.y0 < word.y1 && word.y0 < who.y1 && who.x1 < word.x0, 'the name before its words, on one line');
        }
        if (name === 'chromium') {
          // Page margin boxes: the title at the head of every page and "n / pages" at its foot.
          pages.forEach((page, i) => {
            const foot = page.words.filter((w) => w.y0 > page.height - 18 * MM).map((w) => w.text).join('');
            assert.equal(foot, `${i + 1}/${pages.length}`);
            assert.ok(page.words.some((w) => w.y1 < 18 * MM && w.text === 'directions'), 'the title in the margin');
          });
        }
      }
    });

    test('markup that swallows what follows it hides no row of the sheet, and nothing of the script loads there', async () => {
      // Enough rows for several of the sheet's steps; an open comment and an open <textarea> early on.
      const lines = [];
      for (let i = 0; i < 1500; i++) lines.push(`ハルカ\t${i}番目の<b>せりふ</b>。`);
      lines[3] = 'ソウタ\t<!-- ここから';
      lines[700] = 'ソウタ\t<textarea>ここから';
      lines[9] = 'ソウタ\t<img src="http://127.0.0.1:9/x.png" onerror="document.title=1"><iframe src="http://127.0.0.1:9/"></iframe><a href="http://127.0.0.1:9/">先</a>';
      const file = path.join(work, 'swallowing.txt');
      fs.writeFileSync(file, Buffer.from(new TextEncoder().encode(lines.join('\r\n') + '\r\n')));
      tab = await tabs.open();
      await tab.open(`file://${pagePath}`);
      await tab.choose('#file', file);
      await tab.waitFor(() => Number(document.body.dataset.sheets || 0) > 0 && !document.querySelector('#print').disabled);
      const sheet = await tab.run(() => ({
        rows: document.querySelectorAll('#sheet-rows :is(.speech, .heading, .direction, .gap)').length,
        loading: document.querySelectorAll('#sheet :is(img, iframe, a, link, script, object, video, audio), #sheet [src], #sheet [href], #sheet [onerror]').length,
        bold: document.querySelectorAll('#sheet b').length,
      }));
      assert.deepEqual(sheet, {rows: lines.length, loading: 0, bold: 1497});
    });

    test('the choices are remembered, and the print button prints the whole sheet', async () => {
      tab = await tabs.open();
      await tab.open(`file://${pagePath}`);
      const chosen = {'print-writing': 'horizontal', 'print-paper': 'B5', 'print-orientation': 'landscape', 'print-size': '14', 'print-face': 'gothic'};
      await tab.run((chosen) => {
        for (const [id, value] of Object.entries(chosen)) {
          const control = document.getElementById(id);
          control.value = value;
          control.dispatchEvent(new Event('change'));
        }
      }, chosen);
      await tab.open(`file://${pagePath}`);
      const kept = await tab.run((ids) => ids.map((id) => document.getElementById(id).value), Object.keys(chosen));
      assert.deepEqual(kept, Object.values(chosen));
      await tab.run(() => {
        window.printed = [];
        window.print = () => window.printed.push(document.querySelectorAll('#sheet-rows :is(.speech, .heading, .direction, .gap)').length);
      });
      const {file, lines} = longDirections();
      await tab.choose('#file', file);
      await tab.click('#print');
      await tab.waitFor(() => window.printed.length === 1);
      assert.deepEqual(await tab.run(() => window.printed), [lines.length]);
    });
  });
}
