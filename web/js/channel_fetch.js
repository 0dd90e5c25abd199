// Adding and refreshing channels: one POST /api/youtube/fetch-all each, which may run for minutes,
// tracked in the state so that every view can show it and its elapsed time.
import * as api from './api.js';
import {
  applyRefresh, channelFromRecord, findChannel, findChannelByAddress, kDefaultCategory,
  kDefaultMaxEpisodes, newId,
} from './library_doc.js';
import {addFetch, commit, removeFetch, store} from './state.js';

// Fetches `url` and puts the channel into the category `categoryId`, or into a new category named
// `newCategoryName`. A channel that is already in the library is refreshed instead. Resolves to
// {channel, refreshed, newCount}; rejects with the server's Hebrew error.
export async function addChannel({url, categoryId, newCategoryName, maxEpisodes = kDefaultMaxEpisodes}) {
  const address = url.trim();
  const key = newId();
  addFetch({key, url: address, title: address, startedAt: Date.now()});
  let record;
  try {
    record = await api.fetchChannel(address, maxEpisodes);
  } finally {
    removeFetch(key);
  }
  const existing = findChannelByAddress(store.library, address, record.link);
  if (existing) {
    const newCount = applyRefresh(existing.channel, record);
    commit({channelId: existing.channel.id});
    return {channel: existing.channel, refreshed: true, newCount};
  }
  const category = categoryFor(categoryId, newCategoryName);
  const channel = channelFromRecord(record, address, maxEpisodes);
  category.channels.push(channel);
  commit({channelId: channel.id});
  return {channel, refreshed: false, newCount: 0};
}

function categoryFor(categoryId, newCategoryName) {
  const categories = store.library.categories;
  const name = newCategoryName?.trim();
  if (name) {
    const same = categories.find((category) => category.name === name);
    if (same) return same;
    const category = {id: newId(), name, channels: []};
    categories.push(category);
    return category;
  }
  const chosen = categories.find((category) => category.id === categoryId) ?? categories[0];
  if (chosen) return chosen;
  const category = {id: newId(), name: kDefaultCategory, channels: []};
  categories.push(category);
  return category;
}

// Fetches a channel again; resolves to the number of episodes that are new since the last fetch.
export async function refreshChannel(channelId) {
  const found = findChannel(store.library, channelId);
  if (!found) throw new Error('הערוץ לא נמצא בספרייה');
  const {channel} = found;
  if (store.fetches.some((fetch) => fetch.channelId === channelId)) return null;
  const key = newId();
  addFetch({key, url: channel.url, title: channel.title || channel.url, startedAt: Date.now(), channelId});
  let record;
  try {
    record = await api.fetchChannel(channel.url, channel.maxEpisodes || kDefaultMaxEpisodes);
  } finally {
    removeFetch(key);
  }
  // The channel may have been removed while the fetch ran.
  const still = findChannel(store.library, channelId);
  if (!still) return null;
  const newCount = applyRefresh(still.channel, record);
  commit({channelId});
  return newCount;
}
