// The printed sheet's rules that need no browser, under node: which line
// without a TAB is a heading and which a stage direction, where the page's
// bytes may be cut between two steps of the sheet's build, and which kept
// print choices are taken.
//
//   node sheet_test.js SOURCE_DIR
const assert = require('node:assert/strict');
const path = require('node:path');
const {test} = require('node:test');

const {rowKind, afterLastRow, printChoices, pageRule} = require(path.join(path.resolve(process.argv[2]), 'web', 'sheet.js'));
const FILLER = '\u3000';  // what a line without a TAB leaves after its name

test('a line without a TAB is a heading when short and alone, else a stage direction', () => {
  for (const [label, name, words, alone, kind] of [
    ['spoken', 'ソウタ', 'ごめん。', false, 'speech'],
    ['spoken, after an empty line', 'ソウタ', 'ごめん。', true, 'speech'],
    ['an empty line', '', FILLER, false, 'gap'],
    ['first line or after an empty line', '第一場　夕暮れの駅のホーム', FILLER, true, 'heading'],
    ['not alone', '第一場　夕暮れの駅のホーム', FILLER, false, 'direction'],
    ['30 characters, alone', 'あ'.repeat(30), FILLER, true, 'heading'],
    ['31 characters, alone', 'あ'.repeat(31), FILLER, true, 'direction'],
    ['30 characters beyond the BMP count once each', '𠮷'.repeat(30), FILLER, true, 'heading'],
    ['a scene mark, not alone', '○駅のホーム（夕）', FILLER, false, 'heading'],
    ['a scene mark, but long', `○${'あ'.repeat(30)}`, FILLER, false, 'direction'],
    ['a bracket, alone', '（ベンチにハルカ）', FILLER, true, 'direction'],
    ['a half-width bracket, alone', '(間)', FILLER, true, 'direction'],
    ['a quotation, alone', '「声」', FILLER, true, 'direction'],
  ]) {
    assert.equal(rowKind(name, words, alone), kind, label);
  }
});

test('the page\'s bytes are cut only after a whole row, whatever its cells hold', () => {
  const row = (name, text) => `\t\t<tr>\r\n\t\t\t<td align="right" valign="top" nowrap><b>${name}</b></td>\r\n\t\t\t<td valign="top">${text}</td>\r\n\t\t</tr>\r\n`;
  const bytes = (text) => Buffer.from(text, 'latin1');
  const two = row('A', 'one') + row('B', 'two');
  assert.equal(afterLastRow(bytes(two)), two.length, 'after the last row');
  for (let cut = 0; cut < two.length; cut++) {
    const expected = cut >= row('A', 'one').length ? row('A', 'one').length : 0;
    assert.equal(afterLastRow(bytes(two.slice(0, cut))), expected, `cut at ${cut}`);
  }
  // A text that holds the row's end as markup does not end the row: it has no LF before it.
  const tricky = row('A', '\t\t</tr>\r') + row('B', '</tr>\r\n');
  assert.equal(afterLastRow(bytes(tricky.slice(0, tricky.length - 1))), row('A', '\t\t</tr>\r').length);
});

test('kept print choices are taken only where they are choices; the rest are the defaults', () => {
  const defaults = {writing: 'vertical', paper: 'A4', orientation: 'portrait', size: '10.5', face: 'mincho'};
  assert.deepEqual(printChoices(null), defaults);
  assert.deepEqual(printChoices({writing: 'horizontal', paper: 'B5', size: '99', face: 'comic', orientation: {}}),
                   {...defaults, writing: 'horizontal', paper: 'B5'});
  // A page's title is a CSS string in the page's margin, whatever it holds.
  assert.match(pageRule(defaults, 'a"b\\c\n</style>'), /content: "a\\"b\\\\c\\a <\/style>";/);
});
