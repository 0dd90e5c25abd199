// Opening a channel of 1,500 episodes in headless Chromium: from the click on the channel in the
// sidebar to the first frame painted with its episode list. Runs the real program on a seeded
// library. Not a test: it prints the figures.
//
//   KESTROVA_PROGRAM_DIR=build KESTROVA_FAKES_DIR=tests/fakes node bench/channel_open.mjs [rounds]
import {launchBrowser} from '../tests/e2e/lib/browser.mjs';
import {libraryDocument, loadPage} from '../tests/e2e/lib/fixture.mjs';
import {Program} from '../tests/e2e/lib/program.mjs';

const kEpisodes = 1500;
const rounds = Number(process.argv[2] ?? 15);

const program = new Program();
let browser = null;
try {
  program.write('brindle_data.json', JSON.stringify(libraryDocument([
    {title: 'ערוץ קטן', count: 5, prefix: 'small'},
    {title: 'ערוץ גדול', count: kEpisodes, prefix: 'big'},
  ])));
  await program.start();
  browser = await launchBrowser();
  const {page} = browser;
  // The thumbnails' host is not reachable here; answer at once so that the network plays no part.
  await page.route('https://i.ytimg.com/**', (route) => route.fulfill({status: 204}));
  await loadPage(page);

  const samples = [];
  for (let round = 0; round < rounds + 2; round++) {
    // Start from another channel each time, as a user would.
    await page.click('#sidebar a[data-channel="ch-0"]');
    await page.waitForFunction(() => document.querySelectorAll('.episode').length === 5);
    const ms = await page.evaluate(() => new Promise((resolve) => {
      const link = document.querySelector('#sidebar a[data-channel="ch-1"]');
      const start = performance.now();
      link.click();
      const painted = () => {
        // A frame callback runs before the paint of its frame; the task after it runs once the
        // frame has been handed to the compositor.
        requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0));
      };
      const waitForList = () => {
        if (document.querySelector('.vlist .episode[data-guid^="big"]')) painted();
        else requestAnimationFrame(waitForList);
      };
      waitForList();
    }));
    if (round >= 2) samples.push(ms);  // the first rounds warm up the page's code
  }
  samples.sort((a, b) => a - b);
  const at = (q) => samples[Math.min(samples.length - 1, Math.floor(q * samples.length))];
  const rows = await page.locator('.episode').count();
  console.log(`channel of ${kEpisodes} episodes, ${rows} rows in the page, ${samples.length} rounds`);
  console.log(`click to painted: median ${at(0.5).toFixed(1)} ms, p90 ${at(0.9).toFixed(1)} ms, ` +
    `best ${samples[0].toFixed(1)} ms, worst ${samples.at(-1).toFixed(1)} ms (goal: under 300 ms)`);
} finally {
  await browser?.close();
  await program.stop();
  program.cleanup();
}
