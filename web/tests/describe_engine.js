// The frame of a test file that runs in each engine given as ENGINE=PATH
// (engines.js): a describe block named for the engine, its browser launched
// before its tests and closed after them, and one tab at a time
// (WebKitWebDriver keeps one session), closed after each test whatever
// became of it.
const {describe, before, after, afterEach} = require('node:test');
const {launch} = require('./engines.js');

// Calls define(name, tabs) inside the engine's describe block: tabs.open()
// opens a new tab (closing the one open before) and returns it;
// tabs.close() closes it before the test ends.
function describeEngine(engine, define) {
  const [name, executable] = engine.split('=');
  describe(name, () => {
    let browser;
    let tab = null;
    const close = async () => {
      if (tab) await tab.close();
      tab = null;
    };
    before(async () => { browser = await launch(name, executable); });
    after(async () => { await browser.close(); });
    afterEach(close);
    define(name, {
      open: async (...options) => {
        await close();
        tab = await browser.tab(...options);
        return tab;
      },
      close,
    });
  });
}

module.exports = {describeEngine};
