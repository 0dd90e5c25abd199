// Downloads in the browser: single and many episodes, progress to the end, cancelling, a NetFree
// block, quick downloads of any address, and the downloads folder.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';
import {call, libraryDocument, openApp, screenshot, texts, until} from './lib/fixture.mjs';

const seed = () => libraryDocument([{title: 'ערוץ השיעורים', category: 'לימוד', count: 6, prefix: 'les'}]);

function downloadRuns(program) {
  return program.toolCalls().filter((args) => args.includes('-o'));
}

async function jobCard(page, title) {
  const card = page.locator('.job', {has: page.locator('.job-title', {hasText: title})});
  await card.waitFor();
  return card;
}

test('an episode downloads as MP3 with live progress and is then marked downloaded', async (t) => {
  const {page, program} = await openApp(t, {
    seed: seed(),
    setup: (p) => {
      p.write('fake-download-steps', '8');
      p.write('fake-download-pace', '0.4');
    },
  });
  await page.click('#sidebar a[data-channel="ch-0"]');
  await page.click('.episode[data-guid="les000001"] [data-action=audio]');
  await page.locator('.toast').getByText('נוסף לתור (MP3): פרק 1').waitFor();

  await page.click('[data-nav=downloads]');
  const card = await jobCard(page, 'פרק 1');
  assert.match(await card.locator('.job-sub').first().textContent(), /לימוד \/ ערוץ השיעורים · MP3/);
  // Watch the bar move: at least one reading strictly between the start and the end.
  const readings = new Set();
  await until(async () => {
    readings.add(Number(await card.locator('[role=progressbar]').getAttribute('aria-valuenow')));
    return (await card.locator('.status-chip').textContent()) === 'הושלם';
  }, {timeout: 20000, interval: 50, what: 'the job to be done'});
  assert.ok([...readings].some((value) => value > 0 && value < 100), `progress seen: ${[...readings]}`);
  assert.equal(await card.locator('[role=progressbar]').getAttribute('aria-valuenow'), '100');
  await screenshot(page, 'downloads-done');

  const [run] = downloadRuns(program);
  assert.equal(run[0], 'https://www.youtube.com/watch?v=les000001');
  assert.ok(run.includes('--extract-audio') && run.includes('mp3'));
  const folder = run[run.indexOf('-o') + 1];
  assert.ok(folder.includes(path.join('Downloads', 'Kestrova', 'לימוד', 'ערוץ השיעורים')), folder);

  // The library now knows the episode as downloaded, on disk and on the channel page.
  await until(() => program.libraryFile().categories[0].channels[0].episodes
    .find((e) => e.guid === 'les000001').downloaded?.audio, {what: 'the downloaded mark on disk'});
  await page.click('#sidebar a[data-channel="ch-0"]');
  assert.equal(await page.locator('.episode[data-guid="les000001"] .badge.done').textContent(), 'MP3 הורד');
  await page.getByLabel('רק שלא הורדו').check();
  assert.equal(await page.locator('.episode').count(), 5);
  assert.equal(await page.locator('.episode[data-guid="les000001"]').count(), 0);
});

test('selected episodes download together, and a running download is cancelled', async (t) => {
  const {page, program} = await openApp(t, {
    seed: seed(),
    setup: (p) => {
      p.write('fake-download-steps', '200');
      p.write('fake-download-pace', '0.1');
    },
  });
  await page.click('#sidebar a[data-channel="ch-0"]');
  await page.check('.episode[data-guid="les000002"] .ep-select');
  await page.check('.episode[data-guid="les000004"] .ep-select');
  assert.equal(await page.locator('.selection-info').textContent(), 'נבחרו 2');
  await page.click('button:has-text("הורדת הנבחרים MP4")');
  await page.locator('.toast').getByText('2 פרקים נוספו לתור (MP4)').waitFor();
  assert.equal(await page.locator('.selection-info').textContent(), '');

  const jobs = Object.values(await call('/api/download/status'));
  assert.deepEqual(jobs.map((job) => [job.video_id, job.title, job.format, job.channel, job.category]), [
    ['les000002', 'פרק 2', 'video', 'ערוץ השיעורים', 'לימוד'],
    ['les000004', 'פרק 4', 'video', 'ערוץ השיעורים', 'לימוד'],
  ]);
  // The page patches the row badges from the status polls.
  await page.locator('.episode[data-guid="les000004"] .job-state').getByText('בתור להורדה').waitFor();

  await page.click('[data-nav=downloads]');
  const first = await jobCard(page, 'פרק 2');
  await first.locator('.status-chip', {hasText: 'מוריד'}).waitFor();
  assert.equal(await page.locator('#jobs-badge').textContent(), '2');
  await screenshot(page, 'downloads-running');
  await first.locator('button:has-text("ביטול")').click();
  await first.locator('.status-chip', {hasText: 'בוטל'}).waitFor();
  // The second job runs once the first one's process has been ended.
  const second = await jobCard(page, 'פרק 4');
  await second.locator('.status-chip', {hasText: 'מוריד'}).waitFor({timeout: 15000});
  await second.locator('button:has-text("ביטול")').click();
  await second.locator('.status-chip', {hasText: 'בוטל'}).waitFor();
  const snapshot = await call('/api/download/status');
  assert.deepEqual(Object.values(snapshot).map((job) => job.status), ['canceled', 'canceled']);
  assert.equal(await page.locator('#jobs-badge').isVisible(), false);

  // Cancelled jobs count as finished: one click clears them all.
  await page.click('button:has-text("ניקוי כל מה שהסתיים")');
  await page.getByText('אין הורדות כרגע').waitFor();
  assert.deepEqual(await call('/api/download/status'), {});
  assert.equal(downloadRuns(program).length, 2);
});

test('a NetFree block is shown with what to do, and a retry queues the video again', async (t) => {
  const {page, program} = await openApp(t, {seed: seed(), setup: (p) => p.write('fake-download-block', '')});
  await page.click('#sidebar a[data-channel="ch-0"]');
  await page.click('.episode[data-guid="les000003"] [data-action=video]');
  await page.click('[data-nav=downloads]');
  const card = await jobCard(page, 'פרק 3');
  await card.locator('.status-chip', {hasText: 'חסום בנטפרי'}).waitFor({timeout: 15000});
  const help = await card.locator('.netfree-help').textContent();
  assert.match(help, /נטפרי/);
  assert.match(help, /לאשר/);
  await screenshot(page, 'downloads-netfree');

  program.remove('fake-download-block');
  await card.locator('button:has-text("ניסיון חוזר")').click();
  await until(async () => {
    const jobs = Object.values(await call('/api/download/status'));
    return jobs.length === 1 && jobs[0].status === 'done' && jobs[0].title === 'פרק 3';
  }, {timeout: 15000, what: 'the retried job to finish'});
  assert.equal(downloadRuns(program).length, 2);
});

test('a quick download of any address becomes a custom-link job, and the folder opens', async (t) => {
  const {page, program} = await openApp(t, {seed: seed()});
  await page.click('#open-quick-download');
  await page.fill('#quick-download-url', 'https://www.youtube.com/playlist?list=PLabc');
  assert.equal(await page.isChecked('#quick-download-playlist'), true);
  await page.check('input[name=format][value=audio]');
  await page.fill('#quick-download-category', 'הרצאות');
  await screenshot(page, 'quick-download');
  await page.click('#quick-download-submit');
  await page.waitForFunction(() => location.hash === '#/downloads');

  const [job] = Object.values(await call('/api/download/status'));
  assert.equal(job.video_id, 'https://www.youtube.com/playlist?list=PLabc');
  assert.equal(job.channel, 'קישורים ידניים');
  assert.equal(job.category, 'הרצאות');
  assert.equal(job.is_playlist, true);
  assert.equal(job.format, 'audio');
  await page.locator('.job .job-sub .muted').getByText(/MP3 · פלייליסט/).waitFor();

  // An empty address is refused in the dialog, before any request.
  await page.click('#open-quick-download');
  await page.click('#quick-download-submit');
  assert.equal(await page.locator('#quick-download-error').isVisible(), true);
  await page.keyboard.press('Escape');

  await page.click('button:has-text("פתיחת תיקיית ההורדות")');
  const opened = path.join(program.bin, 'xdg-open.log');
  const runs = () => (fs.existsSync(opened) ? fs.readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []);
  // The first run of xdg-open is the program opening the page itself in browser mode.
  await until(() => runs().length === 2, {what: 'xdg-open to run for the folder'});
  assert.equal(runs()[1], program.dir);
  assert.deepEqual(await texts(page, '.toast.error'), []);
});
