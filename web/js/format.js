// Hebrew presentation of numbers, dates and durations.

const compact = new Intl.NumberFormat('he-IL', {notation: 'compact', maximumFractionDigits: 1});
const whole = new Intl.NumberFormat('he-IL');
const dateFormat = new Intl.DateTimeFormat('he-IL', {day: 'numeric', month: 'short', year: 'numeric'});

export function formatCount(n) {
  return typeof n === 'number' && Number.isFinite(n) ? whole.format(n) : '';
}

export function formatSubscribers(n) {
  if (typeof n !== 'number' || !Number.isFinite(n)) return '';
  return `${compact.format(n)} מנויים`;
}

export function formatDate(pubDate) {
  const time = Date.parse(pubDate ?? '');
  return Number.isNaN(time) ? '' : dateFormat.format(time);
}

// "1:02:05" or "4:07" from the channel listing, as seconds for sorting.
export function durationSeconds(text) {
  if (!text) return 0;
  let seconds = 0;
  for (const part of String(text).split(':')) {
    const n = Number(part);
    if (!Number.isFinite(n)) return 0;
    seconds = seconds * 60 + n;
  }
  return seconds;
}

export function formatElapsed(ms) {
  const total = Math.max(0, Math.floor(ms / 1000));
  const minutes = Math.floor(total / 60);
  const seconds = String(total % 60).padStart(2, '0');
  return `${minutes}:${seconds}`;
}

export function plural(n, one, many) {
  return n === 1 ? one : `${formatCount(n)} ${many}`;
}
