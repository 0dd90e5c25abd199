// The library document: its shape, how an older or imported document is brought to it, and the
// pure operations on channels and episodes. No DOM and no server calls here.
//
// {
//   version: 1,
//   categories: [{id, name, channels: [Channel]}]
// }
// Channel: {id, url, maxEpisodes, title, description, image, link, subscribers, totalVideoCount,
//           addedAt, fetchedAt, newCount, episodes: [Episode]}
// Episode: the server's episode record (guid, title, description, pubDate, image, audioUrl,
//          duration) plus isNew (first seen at the latest refresh) and downloaded ({video, audio}:
//          ISO times of finished downloads).
// Members this version does not know are kept as they are, so a newer document survives a round
// trip through an older page.

export const kLibraryVersion = 1;
export const kDefaultCategory = 'כללי';
export const kCustomLinksChannel = 'קישורים ידניים';
export const kDefaultMaxEpisodes = 1500;

export function newId() {
  if (globalThis.crypto?.randomUUID) return crypto.randomUUID();
  return `${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 10)}`;
}

export function emptyLibrary() {
  return {version: kLibraryVersion, categories: []};
}

function isObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// Brings whatever GET /api/data or an imported file holds into the current shape. The server
// answers [] before the first save. Throws for something that is not a library at all.
export function normaliseLibrary(raw) {
  if (Array.isArray(raw) && raw.length === 0) return emptyLibrary();
  if (!isObject(raw) || (raw.categories !== undefined && !Array.isArray(raw.categories))) {
    throw new Error('הקובץ אינו ספרייה של Kestrova');
  }
  const library = {...raw, version: Math.max(Number(raw.version) || 0, kLibraryVersion)};
  library.categories = (raw.categories ?? []).filter(isObject).map((category) => ({
    ...category,
    id: typeof category.id === 'string' && category.id ? category.id : newId(),
    name: typeof category.name === 'string' && category.name.trim() ? category.name : kDefaultCategory,
    channels: (Array.isArray(category.channels) ? category.channels : []).filter(isObject).map(normaliseChannel),
  }));
  return library;
}

function normaliseChannel(channel) {
  const episodes = (Array.isArray(channel.episodes) ? channel.episodes : []).filter(
    (episode) => isObject(episode) && typeof episode.guid === 'string' && episode.guid);
  return {
    ...channel,
    id: typeof channel.id === 'string' && channel.id ? channel.id : newId(),
    title: typeof channel.title === 'string' ? channel.title : '',
    episodes,
    newCount: episodes.filter((episode) => episode.isNew).length,
  };
}

export function channelCount(library) {
  return library.categories.reduce((sum, category) => sum + category.channels.length, 0);
}

export function findChannel(library, channelId) {
  for (const category of library.categories) {
    const channel = category.channels.find((c) => c.id === channelId);
    if (channel) return {category, channel};
  }
  return null;
}

// The channel already in the library under the same address, if any.
export function findChannelByAddress(library, ...addresses) {
  const wanted = new Set(addresses.filter(Boolean).map(canonicalAddress));
  for (const category of library.categories) {
    for (const channel of category.channels) {
      if (wanted.has(canonicalAddress(channel.url)) || wanted.has(canonicalAddress(channel.link))) {
        return {category, channel};
      }
    }
  }
  return null;
}

function canonicalAddress(address) {
  return String(address ?? '').trim().replace(/\/+$/, '').replace(/\/videos$/, '').toLowerCase();
}

const kChannelFields = ['title', 'description', 'image', 'link', 'subscribers', 'totalVideoCount'];

// A new channel from the server's channel info record.
export function channelFromRecord(record, url, maxEpisodes, now = new Date()) {
  const channel = {id: newId(), url, maxEpisodes, addedAt: now.toISOString()};
  for (const field of kChannelFields) channel[field] = record[field];
  channel.fetchedAt = now.toISOString();
  channel.episodes = (record.episodes ?? []).map((episode) => ({...episode}));
  channel.newCount = 0;
  return channel;
}

// A refresh: the channel takes the record's details; episodes keep what the library knew of them
// (downloads, and a date or duration the new listing lacks); episodes the listing no longer holds
// stay; only those never seen before are marked new.
export function applyRefresh(channel, record, now = new Date()) {
  for (const field of kChannelFields) {
    if (record[field] !== undefined && record[field] !== '') channel[field] = record[field];
  }
  const known = new Map(channel.episodes.map((episode) => [episode.guid, episode]));
  const listed = new Set();
  const episodes = [];
  for (const fresh of record.episodes ?? []) {
    if (listed.has(fresh.guid)) continue;
    listed.add(fresh.guid);
    const previous = known.get(fresh.guid);
    const episode = {...previous, ...fresh, isNew: !previous};
    if (previous) {
      episode.pubDate = fresh.pubDate || previous.pubDate || '';
      episode.duration = fresh.duration || previous.duration || '';
    } else {
      delete episode.downloaded;
    }
    episodes.push(episode);
  }
  for (const previous of channel.episodes) {
    if (!listed.has(previous.guid)) episodes.push({...previous, isNew: false});
  }
  channel.episodes = episodes;
  channel.newCount = episodes.filter((episode) => episode.isNew).length;
  channel.fetchedAt = now.toISOString();
  return channel.newCount;
}

export function markSeen(channel) {
  for (const episode of channel.episodes) delete episode.isNew;
  channel.newCount = 0;
}

// The video id of a job: an episode's guid, or the v= of a watch address.
export function videoIdOf(videoIdOrUrl) {
  const text = String(videoIdOrUrl ?? '');
  if (!/^https?:\/\//i.test(text)) return text;
  try {
    const url = new URL(text);
    if (url.hostname.endsWith('youtu.be')) return url.pathname.slice(1);
    return url.searchParams.get('v') ?? '';
  } catch {
    return '';
  }
}

// Marks every episode with this video id as downloaded in `format`; tells whether anything changed.
export function markDownloaded(library, videoId, format, now = new Date()) {
  if (!videoId) return false;
  const kind = format === 'audio' ? 'audio' : 'video';
  let changed = false;
  for (const category of library.categories) {
    for (const channel of category.channels) {
      for (const episode of channel.episodes) {
        if (episode.guid !== videoId || episode.downloaded?.[kind]) continue;
        episode.downloaded = {...episode.downloaded, [kind]: now.toISOString()};
        changed = true;
      }
    }
  }
  return changed;
}
