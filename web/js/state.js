// The one place where the page's state lives: the library document and how it is saved, the
// download jobs, and the channel fetches in progress. Views read from here and listen for
// changes; they never call the server to change the library themselves.
import * as api from './api.js';
import {emptyLibrary, normaliseLibrary} from './library_doc.js';

const events = new EventTarget();

export function on(name, listener) {
  const handler = (event) => listener(event.detail);
  events.addEventListener(name, handler);
  return () => events.removeEventListener(name, handler);
}

function emit(name, detail) {
  events.dispatchEvent(new CustomEvent(name, {detail}));
}

// --- Library ------------------------------------------------------------------------------------

export const store = {
  library: emptyLibrary(),
  loaded: false,
  // 'idle' | 'saving' | 'error'; saveError holds the last failure's text.
  saveState: 'idle',
  saveError: '',
  // Download jobs as the last status snapshot gave them, in the server's order.
  jobs: {},
  // Channel fetches in progress: {key, url, title, startedAt, channelId?}.
  fetches: [],
};

export async function loadLibrary() {
  const raw = await api.loadLibrary();
  store.library = normaliseLibrary(raw ?? []);
  store.loaded = true;
  emit('library', {});
}

// Every change to the library goes through here: it is saved whole at once, one save at a time.
// A failed save is shown and retried with growing pauses until it succeeds; changes made meanwhile
// ride along with the next attempt.
let dirty = false;
let saving = false;
let failures = 0;
let retryTimer = 0;

export function commit(detail = {}) {
  if (!store.loaded) return;
  dirty = true;
  emit('library', detail);
  flushSave();
}

export function replaceLibrary(library) {
  store.library = library;
  store.loaded = true;
  commit({replaced: true});
}

export function hasUnsavedChanges() {
  return dirty || saving;
}

export async function flushSave() {
  if (saving || !dirty) return;
  clearTimeout(retryTimer);
  saving = true;
  dirty = false;
  setSaveState('saving', '');
  try {
    await api.saveLibrary(store.library);
    failures = 0;
    setSaveState(dirty ? 'saving' : 'idle', '');
  } catch (error) {
    dirty = true;
    failures += 1;
    setSaveState('error', error.message);
    retryTimer = setTimeout(flushSave, Math.min(30000, 2000 * 2 ** (failures - 1)));
  } finally {
    saving = false;
  }
  if (dirty && failures === 0) flushSave();
}

// The user's "try now" after a failed save.
export function retrySaveNow() {
  clearTimeout(retryTimer);
  flushSave();
}

function setSaveState(state, error) {
  store.saveState = state;
  store.saveError = error;
  emit('save', {state, error});
}

// --- Jobs and fetches ---------------------------------------------------------------------------

export function setJobs(jobs) {
  store.jobs = jobs;
  emit('jobs', jobs);
}

export function addFetch(fetch) {
  store.fetches = [...store.fetches, fetch];
  emit('fetches', store.fetches);
}

export function removeFetch(key) {
  store.fetches = store.fetches.filter((fetch) => fetch.key !== key);
  emit('fetches', store.fetches);
}

export function fetchFor(channelId) {
  return store.fetches.find((fetch) => fetch.channelId === channelId);
}

// Something installed or removed a tool: views that show its presence look again.
export function toolChanged() {
  emit('tool', {});
}

// --- Messages to the user -----------------------------------------------------------------------

export function notify(message, kind = 'info') {
  emit('notice', {message, kind});
}
