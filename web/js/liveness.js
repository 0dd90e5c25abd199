// Tells the server that the page is alive, and that it is going away. In browser mode the server
// ends itself after 180 s without a heartbeat, and 5 s after a shutdown request that no heartbeat
// follows; a reload sends the shutdown request and then, from the new page, a heartbeat.
import {heartbeat, sendShutdown} from './api.js';

export const kHeartbeatMs = 30000;

export function start() {
  heartbeat();
  setInterval(heartbeat, kHeartbeatMs);
  window.addEventListener('pagehide', () => sendShutdown());
  // A page restored from the back-forward cache has sent its shutdown request already.
  window.addEventListener('pageshow', (event) => {
    if (event.persisted) heartbeat();
  });
}
