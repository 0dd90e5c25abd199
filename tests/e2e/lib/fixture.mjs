// What every browser test starts from: the real program in a temporary folder and a fresh
// headless Chromium showing its page; both are ended when the test ends.
import fs from 'node:fs';
import path from 'node:path';
import {launchBrowser} from './browser.mjs';
import {Program, kBaseUrl, sleep} from './program.mjs';

export {kBaseUrl, sleep};

// Options: program (for new Program), seed (a library document stored before the start),
// setup(program) (before the start), colorScheme, args (of the program), open (load the page).
export async function openApp(t, {program: programOptions, seed, setup, colorScheme, args = [], open = true} = {}) {
  const program = new Program(programOptions);
  let browser = null;
  t.after(async () => {
    await browser?.close();
    await program.stop();
    if (process.env.KESTROVA_KEEP_LOGS) {
      t.diagnostic(`program log:\n${program.log()}`);
    }
    program.cleanup();
  });
  if (seed) program.write('brindle_data.json', JSON.stringify(seed));
  await setup?.(program);
  await program.start(args);
  browser = await launchBrowser({colorScheme});
  const {page} = browser;
  if (open) await loadPage(page);
  return {program, browser, page};
}

// Loads the page and waits until the library has been read and a view is on screen.
export async function loadPage(page, hash = '') {
  await page.goto(`${kBaseUrl}/${hash}`);
  await page.waitForSelector('#main > *');
}

// Calls the program's HTTP interface from the test itself.
export async function call(pathname, body) {
  const response = await fetch(`${kBaseUrl}${pathname}`, body === undefined ? {} : {
    method: 'POST', headers: {'Content-Type': 'application/json'}, body: JSON.stringify(body),
  });
  const text = await response.text();
  return text ? JSON.parse(text) : null;
}

// Waits until `probe` returns something truthy (it may be async); returns that value.
export async function until(probe, {timeout = 10000, interval = 100, what = 'the condition'} = {}) {
  const deadline = Date.now() + timeout;
  let last;
  while (Date.now() < deadline) {
    last = await probe();
    if (last) return last;
    await sleep(interval);
  }
  throw new Error(`timed out after ${timeout} ms waiting for ${what}`);
}

// The text of every element that matches, in document order.
export function texts(page, selector) {
  return page.$$eval(selector, (elements) => elements.map((element) => element.textContent.trim()));
}

// With KESTROVA_SCREENSHOTS set to a folder, the tests leave a picture of each view there.
export async function screenshot(page, name) {
  const dir = process.env.KESTROVA_SCREENSHOTS;
  if (!dir) return;
  fs.mkdirSync(dir, {recursive: true});
  await page.screenshot({path: path.join(dir, `${name}.png`)});
}

// --- Sample data --------------------------------------------------------------------------------

// Videos of a channel as the video service lists them, newest first: Hebrew and English titles,
// a date three days apart each and durations that differ.
export function videos(count, {prefix = 'vid', start = 0, firstDate = Date.UTC(2024, 11, 31)} = {}) {
  return Array.from({length: count}, (_, i) => {
    const k = start + i;
    const date = new Date(firstDate - i * 3 * 86400000);
    return {
      id: `${prefix}${String(k).padStart(6, '0')}`,
      title: `Episode ${k}`,
      titleHe: `פרק ${k}`,
      description: `תיאור הפרק ${k}`,
      date: date.toISOString().slice(0, 10).replaceAll('-', ''),
      duration: 60 + ((k * 137) % 3600),
    };
  });
}

// A library document as the page stores it, with one channel per entry of `channels`
// ({title, category, count, prefix}).
export function libraryDocument(channels) {
  const categories = [];
  for (const [index, wanted] of channels.entries()) {
    const name = wanted.category ?? 'כללי';
    let category = categories.find((c) => c.name === name);
    if (!category) {
      category = {id: `cat-${categories.length}`, name, channels: []};
      categories.push(category);
    }
    const episodes = videos(wanted.count ?? 3, {prefix: wanted.prefix ?? `c${index}v`}).map((video) => ({
      title: video.titleHe,
      description: video.description,
      pubDate: `${video.date.slice(0, 4)}-${video.date.slice(4, 6)}-${video.date.slice(6)}T00:00:00Z`,
      image: `https://i.ytimg.com/vi/${video.id}/mqdefault.jpg`,
      audioUrl: `https://www.youtube.com/watch?v=${video.id}`,
      guid: video.id,
      duration: `${Math.floor(video.duration / 60)}:${String(video.duration % 60).padStart(2, '0')}`,
    }));
    category.channels.push({
      id: `ch-${index}`,
      url: `https://www.youtube.com/@channel${index}`,
      maxEpisodes: 1500,
      title: wanted.title,
      description: '',
      image: '',
      link: `https://www.youtube.com/@channel${index}/videos`,
      subscribers: 1000,
      totalVideoCount: episodes.length,
      episodes,
      newCount: 0,
    });
  }
  return {version: 1, categories};
}
