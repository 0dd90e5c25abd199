// The page keeps the program alive while it is open and ends it when it goes away.
import assert from 'node:assert/strict';
import {test} from 'node:test';
import {kBaseUrl, loadPage, openApp, sleep, until} from './lib/fixture.mjs';

function heartbeats(page) {
  const seen = [];
  page.on('request', (request) => {
    if (request.method() === 'POST' && new URL(request.url()).pathname === '/api/heartbeat') seen.push(Date.now());
  });
  return seen;
}

test('the page sends a heartbeat at load and then every 30 seconds', async (t) => {
  const {page} = await openApp(t, {open: false});
  const seen = heartbeats(page);
  await page.clock.install();
  await loadPage(page);
  await until(() => seen.length === 1, {what: 'the heartbeat at load'});
  // The page's clock also runs on by itself: leave a margin of a few seconds each side.
  await page.clock.runFor(25000);
  await sleep(300);
  assert.equal(seen.length, 1);
  await page.clock.runFor(6000);
  await until(() => seen.length === 2, {what: 'the second heartbeat'});
  await page.clock.runFor(30000);
  await until(() => seen.length === 3, {what: 'the third heartbeat'});
});

test('a reload keeps the program running; closing the page ends it about 5 seconds later', async (t) => {
  const {page, program} = await openApp(t);
  const seen = heartbeats(page);
  const shutdowns = [];
  page.on('request', (request) => {
    if (new URL(request.url()).pathname === '/api/shutdown') shutdowns.push(request.method());
  });

  // The old page asks for the end, the new one's heartbeat cancels it.
  await page.reload();
  await page.waitForSelector('#main > *');
  await until(() => seen.length >= 1, {what: 'the new page\'s heartbeat'});
  assert.equal(await program.waitForExit(7000), null, 'the program ended after a reload');
  assert.ok(program.log().includes('POST /api/shutdown'), 'the reload sent no shutdown request');

  const closedAt = Date.now();
  await page.close({runBeforeUnload: true});
  const exit = await program.waitForExit(12000);
  assert.ok(exit, 'the program kept running after its page closed');
  assert.equal(exit.code, 0);
  const elapsed = Date.now() - closedAt;
  assert.ok(elapsed >= 4000 && elapsed < 10000, `ended ${elapsed} ms after the page closed`);
  assert.match(program.log(), /\[סגירה\] הדפדפן נסגר/);
  // The program is gone: nothing answers on its address any more.
  await assert.rejects(fetch(`${kBaseUrl}/api/download/status`));
});
