// The tools view: installing yt-dlp from the release service with live progress, and ffmpeg.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {test} from 'node:test';
import {loadPage, openApp, screenshot, sleep, until} from './lib/fixture.mjs';
import {programDir} from './lib/program.mjs';
import {ReleaseServer, makeCertificates} from './lib/release_service.mjs';

const kTestHost = 'kestrova-testhost';
const hasTestHost = (() => {
  try {
    return fs.existsSync(path.join(programDir(), kTestHost));
  } catch {
    return false;
  }
})();

// Records every step the progress bar and its message show, from inside the page.
async function recordProgress(page) {
  await page.evaluate(() => {
    window.progressSteps = [];
    const box = document.querySelector('.install-progress');
    new MutationObserver(() => {
      const step = [Number(box.querySelector('[role=progressbar]').getAttribute('aria-valuenow')),
        box.querySelector('.install-message').textContent];
      const last = window.progressSteps.at(-1);
      if (!last || last[0] !== step[0] || last[1] !== step[1]) window.progressSteps.push(step);
    }).observe(box, {subtree: true, attributes: true, childList: true, characterData: true});
  });
}

test('yt-dlp is installed from the release service with live progress, and only once', {
  skip: hasTestHost ? false : `${kTestHost} is not in KESTROVA_PROGRAM_DIR: build it to run this test`,
}, async (t) => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrova-release-'));
  t.after(() => fs.rmSync(work, {recursive: true, force: true}));
  const certificates = makeCertificates(path.join(work, 'certs'));
  const release = await ReleaseServer.start(path.join(work, 'release'), certificates);
  t.after(() => release.stop());

  // The asset is the yt-dlp stand-in itself, padded so that it arrives in several pieces.
  const asset = Buffer.concat([
    fs.readFileSync(path.join(process.env.KESTROVA_FAKES_DIR, 'yt-dlp')),
    Buffer.from(`\n# ${'x'.repeat(600 * 1024)}\n`),
  ]);
  release.write('download/yt-dlp', asset);
  release.write('download/yt-dlp.how', JSON.stringify({piece: 65536, pause: 0.15}));
  const digest = `sha256:${crypto.createHash('sha256').update(asset).digest('hex')}`;
  const assetRecord = (name) => ({name, browser_download_url: `${release.origin}/download/yt-dlp`, size: asset.length, digest});
  release.write('latest.json', JSON.stringify({
    tag_name: 'v2025.01.15',
    assets: ['yt-dlp.exe', 'yt-dlp_linux', 'yt-dlp_linux_aarch64', 'yt-dlp_macos'].map(assetRecord),
  }));

  const {page, program} = await openApp(t, {
    program: {withTool: false, executable: kTestHost},
    setup: (p) => p.write('fake-version', '2025.01.15'),
    args: ['--release-url', `${release.origin}/repos/yt-dlp/yt-dlp/releases/latest`, '--ca-file', certificates.caFile],
  });
  const streams = [];
  page.on('request', (request) => {
    if (new URL(request.url()).pathname === '/api/ytdlp/download') streams.push(request.method());
  });

  // Without the tool the page says so everywhere and offers the installation.
  await page.locator('#tool-banner').waitFor();
  await page.click('#tool-banner a');
  await page.locator('.tool-status', {hasText: 'yt-dlp לא נמצא בתיקיית התוכנה'}).waitFor();
  await page.locator('.tool-status', {hasText: 'ffmpeg לא נמצא בתיקיית התוכנה'}).waitFor();
  await screenshot(page, 'tools-missing');
  await recordProgress(page);
  await page.click('#install-ytdlp');
  await page.locator('.install-message').getByText('✓ yt-dlp 2025.01.15 הותקן בהצלחה').waitFor({timeout: 30000});
  await screenshot(page, 'tools-installed');

  const steps = await page.evaluate(() => window.progressSteps);
  const percents = steps.map(([pct]) => pct);
  assert.deepEqual(percents.slice(0, 3), [0, 5, 10], JSON.stringify(steps));
  assert.ok(percents.some((pct) => pct > 10 && pct < 95), `no transfer step: ${percents}`);
  assert.deepEqual(percents.slice(-2), [97, 100]);
  assert.deepEqual(percents, [...percents].sort((a, b) => a - b));
  assert.ok(steps.some(([, msg]) => /^מוריד\.\.\. \d+\.\d MB$/.test(msg)), JSON.stringify(steps));

  // The tool is in place and the page shows it, without the warning.
  assert.deepEqual(fs.readFileSync(path.join(program.dir, 'yt-dlp')), asset);
  await page.getByText('yt-dlp מותקן').waitFor();
  await page.getByText('✓ הגרסה העדכנית מותקנת').waitFor({timeout: 15000});
  assert.equal(await page.locator('#tool-banner').count(), 0);

  // The closed stream is never opened again by the browser, so nothing is installed twice.
  await sleep(4000);
  assert.deepEqual(streams, ['GET']);
  assert.equal(release.requests().filter((p) => p === '/download/yt-dlp').length, 1);

  // A failing release service ends the installation with the server's message, also only once.
  release.write('latest.json.how', JSON.stringify({status: 503}));
  await page.click('#install-ytdlp');
  await page.locator('.install-progress[data-state=error]').waitFor({timeout: 20000});
  assert.match(await page.locator('.install-message').textContent(), /^שגיאה: /);
  await screenshot(page, 'tools-failed');
  await sleep(4000);
  assert.deepEqual(streams, ['GET', 'GET']);
  assert.equal(await page.locator('#install-ytdlp').isEnabled(), true);
});

test('ffmpeg is reported present when it lies in the program folder', async (t) => {
  const {page} = await openApp(t, {setup: (p) => p.write('ffmpeg', '')});
  await loadPage(page, '#/tools');
  await page.getByText('ffmpeg נמצא בתיקיית התוכנה').waitFor();
  await page.getByText('yt-dlp מותקן').waitFor();
  await page.locator('.versions dd', {hasText: '2024.12.13'}).waitFor();
});
