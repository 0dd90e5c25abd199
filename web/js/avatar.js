// A channel's avatar: the cached /channel-images/ file or the remote address, and the channel's
// first letter where neither loads (the image host may be filtered).
import {h} from './dom.js';

export function avatar(channel, size) {
  const letter = h('span', {class: 'avatar-letter', 'aria-hidden': 'true'},
    (channel.title || '?').trim().charAt(0).toUpperCase());
  const box = h('span', {class: 'avatar', style: {width: `${size}px`, height: `${size}px`}}, letter);
  if (channel.image) {
    const img = h('img', {src: channel.image, alt: '', width: size, height: size, loading: 'lazy', decoding: 'async'});
    img.addEventListener('error', () => img.remove(), {once: true});
    box.append(img);
  }
  return box;
}
