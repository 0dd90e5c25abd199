// Runs the real program in a temporary program folder for a browser test: the executable and the
// web interface copied from the build, the yt-dlp stand-in with a scripted snippet, a temporary
// home folder, no display (so the program opens "the browser", which is a recording stand-in for
// xdg-open), and the program's fixed address 127.0.0.1:8900.
import {spawn} from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

export const kBaseUrl = 'http://127.0.0.1:8900';
const kPort = 8900;

export function programDir() {
  const dir = process.env.KESTROVA_PROGRAM_DIR;
  if (!dir || !fs.existsSync(path.join(dir, 'kestrova'))) {
    throw new Error('KESTROVA_PROGRAM_DIR must name the build folder that holds kestrova');
  }
  return dir;
}

export function fakesDir() {
  const dir = process.env.KESTROVA_FAKES_DIR;
  if (!dir || !fs.existsSync(path.join(dir, 'yt-dlp'))) {
    throw new Error('KESTROVA_FAKES_DIR must name tests/fakes');
  }
  return dir;
}

const kWebFiles = ['index.html', 'styles.css', 'favicon.ico', 'icon.ico', 'js'];

// The snippet that the yt-dlp stand-in sources. It answers from files in the program folder, so a
// test changes the video service's answers by rewriting them:
//   fake-version                                 what --version prints (default 2024.12.13)
//   fake-listing-en.json / fake-listing-iw.json  the channel listing for -J runs, per language
//   fake-listing-delay                           seconds a listing run takes
//   fake-download-steps                          progress lines of a download (default 5)
//   fake-download-pace                           seconds between them (default 0.05)
//   fake-download-block                          present: the download is blocked by NetFree
const kSnippet = String.raw`
args=" $* "
if [[ "$args" == *" --version "* ]]; then
  cat "$here/fake-version" 2>/dev/null || echo "2024.12.13"
  exit 0
fi
if [[ "$args" == *" -J "* ]]; then
  sleep "$(cat "$here/fake-listing-delay" 2>/dev/null || echo 0)"
  if [[ "$args" == *"lang=iw"* ]]; then lang=iw; else lang=en; fi
  cat "$here/fake-listing-$lang.json" 2>/dev/null
  exit 0
fi
if [[ "$args" == *" -o "* ]]; then
  steps=$(cat "$here/fake-download-steps" 2>/dev/null || echo 5)
  pace=$(cat "$here/fake-download-pace" 2>/dev/null || echo 0.05)
  echo "[youtube] Extracting URL: $1"
  if [ -f "$here/fake-download-block" ]; then
    echo "ERROR: [youtube] $1: HTTP Error 418: Blocked by NetFree"
    exit 1
  fi
  if [[ "$args" == *" --extract-audio "* ]]; then ext=m4a; else ext=mp4; fi
  echo "[download] Destination: $HOME/Downloads/Kestrova/clip.f1.$ext"
  for ((i = 1; i <= steps; i++)); do
    echo "[download]  $((i * 100 / steps)).0% of 10.00MiB at  1.20MiB/s ETA 00:07"
    sleep "$pace"
  done
  if [ "$ext" = m4a ]; then
    echo "[ExtractAudio] Destination: $HOME/Downloads/Kestrova/clip.mp3"
    sleep "$pace"
  fi
  exit 0
fi
`;

export function listingJson({channelId, title, entries, lang, followers = 12345, avatarUrl}) {
  return JSON.stringify({
    id: channelId,
    channel_id: channelId,
    title: `${title} - ${lang === 'iw' ? 'סרטונים' : 'Videos'}`,
    description: lang === 'iw' ? 'ערוץ לדוגמה לבדיקות' : 'A sample channel for tests',
    webpage_url: `https://www.youtube.com/@${channelId}/videos`,
    channel_follower_count: followers,
    playlist_count: entries.length,
    thumbnails: avatarUrl ? [{id: 'avatar_uncropped', url: avatarUrl, width: 900, height: 900}] : [],
    entries: entries.map((entry) => ({
      id: entry.id,
      title: lang === 'iw' ? entry.titleHe ?? entry.title : entry.title,
      description: entry.description ?? '',
      // Dates and durations come from the English listing only, as the service gives them.
      ...(lang === 'en' ? {upload_date: entry.date, duration: entry.duration} : {}),
    })),
  });
}

export class Program {
  constructor({withTool = true, executable = 'kestrova'} = {}) {
    this.root = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrova-e2e-'));
    this.dir = path.join(this.root, 'program');
    this.home = path.join(this.root, 'home');
    this.bin = path.join(this.root, 'bin');
    this.executable = executable;
    for (const dir of [this.dir, this.home, this.bin]) fs.mkdirSync(dir);
    const source = programDir();
    fs.copyFileSync(path.join(source, executable), path.join(this.dir, executable));
    fs.chmodSync(path.join(this.dir, executable), 0o755);
    for (const name of kWebFiles) {
      fs.cpSync(path.join(source, name), path.join(this.dir, name), {recursive: true});
    }
    // The snippet is there even without the tool, for a stand-in that an installation brings.
    fs.writeFileSync(path.join(this.dir, 'fake-ytdlp.sh'), kSnippet);
    if (withTool) this.installToolStandIn();
    const xdgOpen = path.join(this.bin, 'xdg-open');
    fs.writeFileSync(xdgOpen, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${this.bin}/xdg-open.log'\n`);
    fs.chmodSync(xdgOpen, 0o755);
    this.output = '';
  }

  installToolStandIn() {
    fs.copyFileSync(path.join(fakesDir(), 'yt-dlp'), path.join(this.dir, 'yt-dlp'));
    fs.chmodSync(path.join(this.dir, 'yt-dlp'), 0o755);
  }

  write(name, content) {
    fs.writeFileSync(path.join(this.dir, name), content);
  }

  remove(name) {
    fs.rmSync(path.join(this.dir, name), {force: true});
  }

  setListing({channelId, title, entries, followers, avatarUrl}) {
    for (const lang of ['en', 'iw']) {
      this.write(`fake-listing-${lang}.json`, listingJson({channelId, title, entries, lang, followers, avatarUrl}));
    }
  }

  // Arguments of every yt-dlp run so far, oldest first.
  toolCalls() {
    const dir = path.join(this.dir, 'fake-ytdlp-calls');
    if (!fs.existsSync(dir)) return [];
    return fs.readdirSync(dir).sort().map((name) =>
      fs.readFileSync(path.join(dir, name), 'utf8').split('\0').slice(0, -1));
  }

  log() {
    const file = path.join(this.dir, 'kestrova.log');
    return fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : '';
  }

  libraryFile() {
    return JSON.parse(fs.readFileSync(path.join(this.dir, 'brindle_data.json'), 'utf8'));
  }

  async start(args = []) {
    if (await portInUse()) throw new Error(`port ${kPort} is taken: another Kestrova or test is running`);
    const env = {...process.env, HOME: this.home, PATH: `${this.bin}:${process.env.PATH}`};
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    this.process = spawn(path.join(this.dir, this.executable), args, {
      cwd: this.dir, env, stdio: ['ignore', 'pipe', 'pipe'],
    });
    this.process.stdout.on('data', (data) => { this.output += data; });
    this.process.stderr.on('data', (data) => { this.output += data; });
    this.exited = new Promise((resolve) => this.process.on('exit', (code, signal) => resolve({code, signal})));
    const deadline = Date.now() + 15000;
    while (Date.now() < deadline) {
      if (this.process.exitCode !== null) break;
      try {
        const response = await fetch(`${kBaseUrl}/api/download/status`);
        await response.arrayBuffer();
        return;
      } catch {
        await sleep(100);
      }
    }
    throw new Error(`the program did not start serving: ${this.output}\n${this.log()}`);
  }

  // Resolves with {code, signal} when the process ends, or null after `ms`.
  waitForExit(ms) {
    return Promise.race([this.exited, sleep(ms).then(() => null)]);
  }

  async stop() {
    if (this.process && this.process.exitCode === null && this.process.signalCode === null) {
      this.process.kill('SIGKILL');
      await this.exited;
    }
  }

  cleanup() {
    fs.rmSync(this.root, {recursive: true, force: true});
  }
}

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

function portInUse() {
  return new Promise((resolve) => {
    const socket = net.connect(kPort, '127.0.0.1');
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}
