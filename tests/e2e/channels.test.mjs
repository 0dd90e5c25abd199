// Channels in the browser: adding one, refreshing it, its page, and the library on disk.
import assert from 'node:assert/strict';
import {test} from 'node:test';
import {libraryDocument, loadPage, openApp, screenshot, texts, until, videos} from './lib/fixture.mjs';

const kNoVideos = 'לא נמצאו סרטונים. וודא שהקישור תקין.';

test('a channel is added, refreshed with what is new marked, and found again after a reload', async (t) => {
  const {program, page} = await openApp(t, {
    setup: (p) => {
      p.setListing({channelId: 'UCnature', title: 'טבע ונופים', entries: videos(3), followers: 48200});
      p.write('fake-listing-delay', '1.6');
    },
  });
  await page.getByText('אין עדיין ערוצים בספרייה').waitFor();
  await screenshot(page, 'library-empty');

  await page.click('#open-add-channel');
  await page.fill('#add-channel-url', 'https://www.youtube.com/@nature');
  await page.click('#add-channel-submit');
  // The fetch takes a while: the dialog says so and counts the time.
  await page.locator('#add-channel-progress').waitFor({state: 'visible'});
  await page.waitForFunction(() => document.querySelector('#add-channel-elapsed')?.textContent === '0:01');
  await screenshot(page, 'add-channel-working');
  await page.locator('.episode').first().waitFor();

  assert.equal(await page.locator('#add-channel-dialog').isVisible(), false);
  assert.equal(await page.locator('.channel-info h1').textContent(), 'טבע ונופים');
  assert.match(await page.locator('.channel-info p').first().textContent(), /מנויים/);
  assert.deepEqual(await texts(page, '.episode .ep-title'), ['פרק 0', 'פרק 1', 'פרק 2']);
  // Dates and durations came from the English listing, titles from the Hebrew one.
  const meta = await texts(page, '.episode .ep-meta > span:first-child');
  assert.match(meta[0], /2024/);
  assert.match(meta[0], /1:00$/);
  const listingRuns = program.toolCalls().filter((args) => args.includes('-J'));
  assert.equal(listingRuns.length, 2);
  assert.ok(listingRuns.every((args) => args.includes('https://www.youtube.com/@nature/videos')));
  assert.ok(listingRuns.every((args) => args[args.indexOf('--playlist-end') + 1] === '1500'));

  // Two videos appeared on the channel since.
  program.remove('fake-listing-delay');
  program.setListing({channelId: 'UCnature', title: 'טבע ונופים',
    entries: [...videos(2, {prefix: 'new', start: 100, firstDate: Date.UTC(2025, 0, 9)}), ...videos(3)]});
  await page.click('.channel-actions button:has-text("רענון")');
  await page.getByText('נמצאו 2 סרטונים חדשים').waitFor();
  assert.deepEqual(await texts(page, '.episode.is-new .ep-title'), ['פרק 100', 'פרק 101']);
  assert.deepEqual(await page.$$eval('.episode.is-new', (rows) => rows.map((row) => row.dataset.guid)),
    ['new000100', 'new000101']);
  assert.equal(await page.locator('#sidebar .badge.new').textContent(), '2');
  await page.getByLabel(/רק חדשים/).check();
  assert.equal(await page.locator('.episode').count(), 2);
  await screenshot(page, 'channel-refreshed');

  const stored = await until(() => {
    const doc = program.libraryFile();
    return doc.categories?.[0]?.channels?.[0]?.episodes?.length === 5 && doc;
  }, {what: 'the refreshed library on disk'});
  assert.equal(stored.version, 1);
  const channel = stored.categories[0].channels[0];
  assert.equal(channel.title, 'טבע ונופים');
  assert.deepEqual(channel.episodes.filter((e) => e.isNew).map((e) => e.guid), ['new000100', 'new000101']);

  // A reload shows the library as it was left, marks of what is new included.
  await page.reload();
  await page.locator('.episode').first().waitFor();
  assert.equal(await page.locator('.episode').count(), 5);
  assert.equal(await page.locator('.episode.is-new').count(), 2);
  assert.equal(await page.locator('#sidebar a[data-channel]').textContent().then((s) => s.includes('טבע ונופים')), true);
});

test('a failed fetch shows the server\'s Hebrew error and leaves the library as it was', async (t) => {
  // No listing files: yt-dlp prints nothing, so the server finds no videos.
  const {page, program} = await openApp(t);
  await page.click('#open-add-channel');
  await page.keyboard.type('https://www.youtube.com/@nobody');
  await page.keyboard.press('Enter');
  await page.locator('#add-channel-error').waitFor({state: 'visible'});
  assert.equal(await page.locator('#add-channel-error').textContent(), kNoVideos);
  assert.equal(await page.locator('#add-channel-dialog').isVisible(), true);
  assert.equal(await page.locator('#add-channel-submit').isEnabled(), true);
  await screenshot(page, 'add-channel-error');
  // Esc closes the dialog; nothing was saved.
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('#add-channel-dialog').isVisible(), false);
  assert.throws(() => program.libraryFile());
});

test('the episode list searches, sorts and filters, and keeps 1,500 episodes to a few rows in the page', async (t) => {
  const seed = libraryDocument([{title: 'ערוץ גדול', count: 1500, prefix: 'big'}]);
  const {page} = await openApp(t, {seed});
  await page.click('#sidebar a[data-channel="ch-0"]');
  await page.locator('.episode').first().waitFor();
  assert.match(await page.locator('.selection-row .muted').textContent(), /1,500 פרקים/);
  const rendered = await page.locator('.episode').count();
  assert.ok(rendered > 3 && rendered < 60, `${rendered} rows in the page`);

  // Scrolling far down brings the right rows into the page.
  await page.evaluate(() => { document.querySelector('#main').scrollTop = 116 * 1000; });
  await page.waitForFunction(() => [...document.querySelectorAll('.episode .ep-title')]
    .some((title) => title.textContent === 'פרק 1000'));

  // "/" jumps to the search field from anywhere on the page.
  await page.locator('#main').focus();
  await page.keyboard.press('/');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'episode-search');
  await page.keyboard.type('פרק 1499');
  await page.waitForFunction(() => document.querySelectorAll('.episode').length === 1);
  assert.deepEqual(await texts(page, '.episode .ep-title'), ['פרק 1499']);
  // Esc in the search field empties it.
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => document.querySelectorAll('.episode').length > 1);

  await page.selectOption('.episode-toolbar select', 'oldest');
  assert.equal(await page.locator('.episode .ep-title').first().textContent(), 'פרק 1499');
  await page.selectOption('.episode-toolbar select', 'longest');
  const durations = await page.$$eval('.episode', (rows) => rows.slice(0, 5)
    .map((row) => row.querySelector('.thumb-duration').textContent));
  const seconds = durations.map((d) => d.split(':').reduce((sum, part) => sum * 60 + Number(part), 0));
  assert.deepEqual(seconds, [...seconds].sort((a, b) => b - a));
  const longest = Math.max(...videos(1500, {prefix: 'big'}).map((video) => video.duration));
  assert.equal(seconds[0], longest);
});

test('categories are added, renamed, reordered and deleted, and channels moved and removed, each change saved', async (t) => {
  const seed = libraryDocument([{title: 'ערוץ א', category: 'לימוד'}, {title: 'ערוץ ב', category: 'לימוד'}]);
  const {page, program} = await openApp(t, {seed});
  const saved = (check, what) => until(() => {
    try {
      return check(program.libraryFile());
    } catch {
      return false;
    }
  }, {what});
  const categoryNames = () => program.libraryFile().categories.map((c) => c.name);

  await page.click('button:has-text("קטגוריה חדשה")');
  await page.keyboard.type('מוזיקה');
  await page.keyboard.press('Enter');
  await saved((doc) => doc.categories.length === 2, 'the new category');
  assert.deepEqual(categoryNames(), ['לימוד', 'מוזיקה']);

  await page.click('button[aria-label="שינוי שם הקטגוריה מוזיקה"]');
  await page.locator('dialog[open] input').fill('שירים');
  await page.click('dialog[open] button[value=ok]');
  await saved((doc) => doc.categories[1].name === 'שירים', 'the rename');

  await page.click('button[aria-label="הזזת שירים למעלה"]');
  await saved((doc) => doc.categories[0].name === 'שירים', 'the new order');
  assert.deepEqual(await texts(page, '#sidebar .side-category h2'), ['שירים', 'לימוד']);
  await screenshot(page, 'library-categories');

  // Move "ערוץ ב" into the new category from its page, then remove "ערוץ א".
  await page.click('#sidebar a[data-channel="ch-1"]');
  await page.selectOption('select[aria-label="העברה לקטגוריה"]', {label: 'שירים'});
  await saved((doc) => doc.categories[0].channels.some((c) => c.title === 'ערוץ ב'), 'the move');
  await page.click('#sidebar a[data-channel="ch-0"]');
  await page.click('button:has-text("הסרה מהספרייה")');
  await page.click('dialog[open] button[value=ok]');
  await saved((doc) => doc.categories[1].channels.length === 0, 'the removal');
  assert.equal(await page.evaluate(() => location.hash), '#/');

  // Deleting a category asks first; cancelling keeps it.
  await page.click('button[aria-label="מחיקת הקטגוריה שירים"]');
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('.category').count(), 2);
  await page.click('button[aria-label="מחיקת הקטגוריה שירים"]');
  await page.click('dialog[open] button[value=ok]');
  await saved((doc) => doc.categories.length === 1, 'the deletion');
  assert.deepEqual(categoryNames(), ['לימוד']);
  assert.deepEqual(await texts(page, '#sidebar .side-category h2'), ['לימוד']);
});

test('a save that fails is shown and retried until it succeeds', async (t) => {
  const {page, program} = await openApp(t, {seed: libraryDocument([{title: 'ערוץ'}])});
  // A folder in place of the library file makes every save fail.
  program.remove('brindle_data.json');
  const fs = await import('node:fs');
  const path = await import('node:path');
  const blocker = path.join(program.dir, 'brindle_data.json');
  fs.mkdirSync(blocker);

  await page.click('button:has-text("קטגוריה חדשה")');
  await page.keyboard.type('חדשה');
  await page.keyboard.press('Enter');
  await page.locator('#save-banner').waitFor();
  assert.match(await page.locator('#save-banner').textContent(), /שמירת הספרייה נכשלה/);
  assert.equal(await page.locator('#save-indicator').textContent(), 'לא נשמר');
  await screenshot(page, 'save-failed');

  fs.rmdirSync(blocker);
  await page.locator('#save-banner').waitFor({state: 'detached', timeout: 20000});
  assert.deepEqual(program.libraryFile().categories.map((c) => c.name), ['כללי', 'חדשה']);
});

test('the library is exported to a JSON file and imported back', async (t) => {
  const {page, program} = await openApp(t, {seed: libraryDocument([{title: 'ערוץ לייצוא', count: 4}])});
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('button:has-text("ייצוא")')]);
  assert.match(download.suggestedFilename(), /^kestrova-library-\d{4}-\d{2}-\d{2}\.json$/);
  const fs = await import('node:fs');
  const exported = JSON.parse(fs.readFileSync(await download.path(), 'utf8'));
  assert.equal(exported.version, 1);
  assert.equal(exported.categories[0].channels[0].episodes.length, 4);

  // Import a changed copy: after the confirmation it replaces the library.
  exported.categories[0].channels[0].title = 'ערוץ מיובא';
  const file = `${program.root}/import.json`;
  fs.writeFileSync(file, JSON.stringify(exported));
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('button:has-text("ייבוא")')]);
  await chooser.setFiles(file);
  await page.locator('dialog[open]').getByText(/תוחלף/).waitFor();
  await page.click('dialog[open] button[value=ok]');
  await page.locator('#sidebar').getByText('ערוץ מיובא').waitFor();
  await until(() => program.libraryFile().categories[0].channels[0].title === 'ערוץ מיובא', {what: 'the import saved'});

  // A file that is not a library is refused without touching anything.
  fs.writeFileSync(file, '{"not": "a library", "categories": 5}');
  const [second] = await Promise.all([page.waitForEvent('filechooser'), page.click('button:has-text("ייבוא")')]);
  await second.setFiles(file);
  await page.locator('.toast.error').getByText(/הקובץ לא נטען/).waitFor();
  assert.equal(program.libraryFile().categories[0].channels[0].title, 'ערוץ מיובא');
});

test('every control of every view is named for assistive technology', async (t) => {
  const {page} = await openApp(t, {seed: libraryDocument([{title: 'ערוץ', count: 5}])});
  const unnamed = () => page.evaluate(() => [...document.querySelectorAll('button, a[href], input, select')]
    .filter((element) => element.offsetParent !== null)
    .filter((element) => !(element.getAttribute('aria-label') || element.textContent.trim()
      || element.labels?.length || element.getAttribute('title')))
    .map((element) => element.outerHTML.slice(0, 120)));
  for (const hash of ['#/', '#/channel/ch-0', '#/downloads', '#/tools']) {
    await loadPage(page, hash);
    assert.deepEqual(await unnamed(), [], hash);
  }
  await page.click('#open-add-channel');
  assert.deepEqual(await unnamed(), [], 'add-channel dialog');
  await page.keyboard.press('Escape');
  await page.click('#open-quick-download');
  assert.deepEqual(await unnamed(), [], 'quick download dialog');
});
