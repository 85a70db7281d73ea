// The script's rows read back from the page's bytes as inert markup, for the
// preview and for the printed sheet. The sheet is the script set for paper:
// a title, then each row as speech (the name at the head of the line, the
// words at one depth below it), a heading, a stage direction or a gap. It is
// built a piece at a time, so that a full-length play never holds the page
// up for more than a moment; the print stylesheet shows it alone.

// Markup a script's rows may hold that is shown (bold, line breaks and the
// like), each without its attributes; other elements give only their text,
// and these nothing. So nothing of the script loads or runs.
const SHOWN = new Set(['B', 'STRONG', 'I', 'EM', 'U', 'S', 'SMALL', 'BIG', 'SUB', 'SUP', 'BR', 'RUBY', 'RT', 'RP',
                       'SPAN', 'FONT', 'P', 'DIV', 'CENTER']);
const HIDDEN = new Set(['SCRIPT', 'STYLE', 'TEMPLATE', 'TITLE', 'IFRAME', 'NOEMBED', 'NOFRAMES', 'NOSCRIPT', 'TEXTAREA', 'SELECT']);

// `nodes` of a parsed document rebuilt of inert markup; `text` makes the text nodes.
function inert(nodes, text = (data) => [document.createTextNode(data)]) {
  const out = [];
  for (const node of nodes) {
    if (node.nodeType === Node.TEXT_NODE) out.push(...text(node.data));
    if (node.nodeType !== Node.ELEMENT_NODE || HIDDEN.has(node.nodeName)) continue;
    if (SHOWN.has(node.nodeName)) {
      const element = document.createElement(node.nodeName.toLowerCase());
      element.append(...inert(node.childNodes, text));
      out.push(element);
    } else {
      out.push(...inert(node.childNodes, text));
    }
  }
  return out;
}

// The rows of `bytes`, whole rows of the page (Shift-JIS), read as a browser
// reads the saved page, in a document where nothing loads or runs: [name cell, text cell] each.
function pageRows(bytes) {
  const parsed = new DOMParser().parseFromString(`<table>${new TextDecoder('shift_jis').decode(bytes)}</table>`, 'text/html');
  const table = parsed.querySelector('table');
  return table ? Array.from(table.rows, (row) => Array.from(row.cells)) : [];
}

// What a line without a TAB leaves in the text cell: a full-width space.
const HEADING_FILLER = '\u3000';
// A line without a TAB is a heading when it has at most this many characters
// and stands alone: it is the script's first line, follows an empty line, or
// begins with ○ (the mark of a scene's heading); unless it begins with a
// bracket, as a stage direction does. Every other such line is a stage direction.
const HEADING_MOST = 30;
const HEADING_MARK = /^[○◯]/;
const DIRECTION_MARK = /^[（(［[〔【「『]/;

// 'speech', 'gap' (an empty line), 'heading' or 'direction' for a row whose
// cells' texts are `name` and `words`, `alone` if it starts the script or follows an empty line.
function rowKind(name, words, alone) {
  if (words !== HEADING_FILLER) return 'speech';
  if (name === '') return 'gap';
  const line = name.trim();
  const short = Array.from(line).length <= HEADING_MOST && !DIRECTION_MARK.test(line);
  return short && (alone || HEADING_MARK.test(line)) ? 'heading' : 'direction';
}

// Runs of one or two ASCII digits, and !? pairs, that stand upright in a
// vertical line (縦中横); longer numbers are set sideways, as the font has them.
const UPRIGHT = /(?<![0-9])[0-9]{1,2}(?![0-9])|[!?]{2}/g;

function withUpright(data) {
  const out = [];
  let at = 0;
  for (const match of data.matchAll(UPRIGHT)) {
    if (match.index > at) out.push(document.createTextNode(data.slice(at, match.index)));
    const upright = document.createElement('span');
    upright.className = 'upright';
    upright.textContent = match[0];
    out.push(upright);
    at = match.index + match[0].length;
  }
  if (at < data.length) out.push(document.createTextNode(data.slice(at)));
  return out;
}

// The sheet's element for one row; `alone` as for rowKind.
function sheetRow([nameCell, wordsCell], alone) {
  const bold = nameCell && nameCell.querySelector('b');
  const nameNodes = bold ? bold.childNodes : nameCell ? nameCell.childNodes : [];
  const name = bold ? bold.textContent : nameCell ? nameCell.textContent : '';
  const words = wordsCell ? wordsCell.textContent : '';
  const kind = rowKind(name, words, alone);
  const row = document.createElement(kind === 'heading' ? 'h2' : 'p');
  row.className = kind;
  if (kind === 'speech') {
    const who = document.createElement('span');
    who.className = 'name';
    who.append(...inert(nameNodes, withUpright));
    const said = document.createElement('span');
    said.className = 'words';
    said.append(...inert(wordsCell ? wordsCell.childNodes : [], withUpright));
    row.append(who, said);
  } else if (kind !== 'gap') {
    row.append(...inert(nameNodes, withUpright));
  }
  return {row, kind};
}

// The line that ends each of the page's rows; no other line of the page is it.
const ROW_END = new TextEncoder().encode('\n\t\t</tr>\r\n');

// Where the last whole row of `bytes` ends, 0 if none does.
function afterLastRow(bytes) {
  for (let at = bytes.lastIndexOf(0x0a); at >= ROW_END.length - 1; at = bytes.lastIndexOf(0x0a, at - 1)) {
    if (ROW_END.every((byte, i) => bytes[at - ROW_END.length + 1 + i] === byte)) return at + 1;
  }
  return 0;
}

// Where each whole row of `bytes` ends.
function rowEnds(bytes) {
  const ends = [];
  for (let at = bytes.indexOf(0x0a); at >= 0; at = bytes.indexOf(0x0a, at + 1)) {
    const start = at - ROW_END.length + 1;
    if (start >= 0 && ROW_END.every((byte, i) => bytes[start + i] === byte)) ends.push(at + 1);
  }
  return ends;
}

// The rows of `bytes` for the sheet. Where a row's markup swallows the rows
// after it (an open comment, a <textarea>), which rows went would depend on
// where the steps were cut: each row is then read alone, and none is lost.
function sheetRows(bytes) {
  const rows = pageRows(bytes);
  const ends = rowEnds(bytes);
  if (rows.length >= ends.length) return rows;
  return ends.flatMap((end, i) => pageRows(bytes.subarray(i ? ends[i - 1] : 0, end)));
}

// The page's rows are read for the sheet this much at a time: one step's
// work, short enough to leave the page free between steps.
const SHEET_STEP_BYTES = 32 * 1024;

// Builds `sheet`'s rows from the page's row parts (Blobs or Uint8Arrays), a
// step at a time between which the page is free. `wanted()` false stops it.
// Resolves to {rows, longestStepMs} once every row is in, or to null if stopped.
async function buildSheet(rowsElement, parts, wanted) {
  const nextTurn = () => new Promise((resolve) => setTimeout(resolve, 0));
  // After the page has drawn what came before (the preview, a large table), or a moment if it draws nothing (a hidden tab).
  await new Promise((resolve) => {
    requestAnimationFrame(() => setTimeout(resolve, 0));
    setTimeout(resolve, 200);
  });
  if (!wanted()) return null;
  // For the benchmark: when the first step began.
  document.body.dataset.sheetFrom = performance.now().toFixed(1);
  // keeping: the block that holds a heading, and takes the row after it, so that no page ends between them.
  let carried = new Uint8Array(0), rows = 0, longestStepMs = 0, alone = true, keeping = null;
  const step = (bytes) => {
    const started = performance.now();
    const fragment = document.createDocumentFragment();
    for (const cells of sheetRows(bytes)) {
      const {row, kind} = sheetRow(cells, alone);
      alone = kind === 'gap';
      if (kind === 'heading' && !keeping) {
        keeping = document.createElement('div');
        keeping.className = 'kept';
        fragment.append(keeping);
      }
      (keeping || fragment).append(row);
      if (kind !== 'heading' && kind !== 'gap') keeping = null;
      rows++;
    }
    rowsElement.append(fragment);
    longestStepMs = Math.max(longestStepMs, performance.now() - started);
  };
  for (const part of parts) {
    const size = part instanceof Blob ? part.size : part.byteLength;
    for (let at = 0; at < size; at += SHEET_STEP_BYTES) {
      const piece = part instanceof Blob ? new Uint8Array(await part.slice(at, at + SHEET_STEP_BYTES).arrayBuffer())
        : part.subarray(at, at + SHEET_STEP_BYTES);
      if (!wanted()) return null;
      // Whole rows only, which no character of the script crosses.
      const joined = new Uint8Array(carried.length + piece.length);
      joined.set(carried);
      joined.set(piece, carried.length);
      const end = afterLastRow(joined);
      carried = joined.slice(end);
      step(joined.subarray(0, end));
      await nextTurn();
      if (!wanted()) return null;
    }
  }
  if (carried.length) step(carried);
  return {rows, longestStepMs};
}

// The writer's print choices, with their defaults.
const PRINT_DEFAULTS = {writing: 'vertical', paper: 'A4', orientation: 'portrait', size: '10.5', face: 'mincho'};
const PRINT_CHOICES = {
  writing: ['vertical', 'horizontal'], paper: ['A4', 'B5'], orientation: ['portrait', 'landscape'],
  size: ['9', '10.5', '12', '14'], face: ['mincho', 'gothic'],
};

// `kept` with every choice it holds that is one of its kind, the defaults for the rest.
function printChoices(kept) {
  const out = {...PRINT_DEFAULTS};
  for (const [kind, allowed] of Object.entries(PRINT_CHOICES)) {
    if (kept && allowed.includes(kept[kind])) out[kind] = kept[kind];
  }
  return out;
}

// A text as a CSS string.
const cssString = (text) => `"${text.replace(/[\\"]/g, '\\$&').replace(/[\0-\x1f\x7f]/g, (c) => `\\${c.charCodeAt(0).toString(16)} `)}"`;

// The page box for `choices`, with the title in its margin and the page
// numbers below, where the engine sets page margin boxes.
function pageRule(choices, title) {
  return `@page { size: ${choices.paper} ${choices.orientation}; margin: 18mm 16mm;
  @top-center { content: ${cssString(title)}; font-size: 8pt; color: #555; writing-mode: horizontal-tb; }
  @bottom-center { content: counter(page) " / " counter(pages); font-size: 8pt; writing-mode: horizontal-tb; }
}`;
}

if (typeof module !== 'undefined') module.exports = {rowKind, afterLastRow, printChoices, pageRule};
