// A list of fixed-height rows of which only those near the visible part of the scrolling area
// exist in the DOM, so a channel of thousands of episodes opens and scrolls as fast as a short one.
// Rows are positioned absolutely inside one element whose height is that of all rows.
import {h} from './dom.js';

export class VirtualList {
  // scroller: the element that scrolls (the list may sit anywhere inside it).
  // renderRow(item, index): returns the row's element.
  constructor({scroller, rowHeight, renderRow, overscan = 6, label}) {
    this.scroller = scroller;
    this.rowHeight = rowHeight;
    this.renderRow = renderRow;
    this.overscan = overscan;
    this.items = [];
    this.rows = new Map();  // index -> element, for the rows in the DOM
    this.element = h('div', {class: 'vlist', role: 'list', 'aria-label': label});
    this.frame = 0;
    this.onScroll = () => {
      if (!this.frame) this.frame = requestAnimationFrame(() => {
        this.frame = 0;
        this.update();
      });
    };
    scroller.addEventListener('scroll', this.onScroll, {passive: true});
    this.resizeObserver = new ResizeObserver(this.onScroll);
    this.resizeObserver.observe(scroller);
  }

  setItems(items) {
    this.items = items;
    for (const row of this.rows.values()) row.remove();
    this.rows.clear();
    this.element.style.height = `${items.length * this.rowHeight}px`;
    this.update();
  }

  // Draws the rows in view again, e.g. after the items' data changed; focus stays where it was.
  refresh() {
    const focused = document.activeElement;
    let focusKey = null;
    for (const [index, row] of this.rows) {
      if (row.contains(focused)) focusKey = {index, action: focused.dataset?.action};
      row.remove();
    }
    this.rows.clear();
    this.update();
    if (focusKey) {
      const row = this.rows.get(focusKey.index);
      const target = focusKey.action ? row?.querySelector(`[data-action="${focusKey.action}"]`) : null;
      (target ?? row?.querySelector('button, input, a'))?.focus({preventScroll: true});
    }
  }

  rowElements() {
    return this.rows.entries();
  }

  // The index of the item a row element belongs to.
  indexOf(element) {
    const row = element.closest('[data-index]');
    return row ? Number(row.dataset.index) : -1;
  }

  update() {
    if (!this.element.isConnected) return;
    const listTop = this.element.getBoundingClientRect().top - this.scroller.getBoundingClientRect().top
      + this.scroller.scrollTop;
    const viewTop = this.scroller.scrollTop - listTop;
    const viewBottom = viewTop + this.scroller.clientHeight;
    const first = Math.max(0, Math.floor(viewTop / this.rowHeight) - this.overscan);
    const last = Math.min(this.items.length, Math.ceil(viewBottom / this.rowHeight) + this.overscan);

    const focused = document.activeElement;
    for (const [index, row] of this.rows) {
      // A row holding the focus stays, so that keyboard users do not lose their place.
      if ((index < first || index >= last) && !row.contains(focused)) {
        row.remove();
        this.rows.delete(index);
      }
    }
    const fragment = document.createDocumentFragment();
    for (let index = first; index < last; index++) {
      if (this.rows.has(index)) continue;
      const row = this.renderRow(this.items[index], index);
      row.dataset.index = String(index);
      row.setAttribute('aria-posinset', String(index + 1));
      row.setAttribute('aria-setsize', String(this.items.length));
      row.style.transform = `translateY(${index * this.rowHeight}px)`;
      this.rows.set(index, row);
      fragment.append(row);
    }
    this.element.append(fragment);
  }

  // Scrolls so that the row of `index` is in view.
  scrollToIndex(index) {
    const listTop = this.element.getBoundingClientRect().top - this.scroller.getBoundingClientRect().top
      + this.scroller.scrollTop;
    const top = listTop + index * this.rowHeight;
    if (top < this.scroller.scrollTop || top + this.rowHeight > this.scroller.scrollTop + this.scroller.clientHeight) {
      this.scroller.scrollTop = top - this.scroller.clientHeight / 3;
    }
  }

  dispose() {
    this.scroller.removeEventListener('scroll', this.onScroll);
    this.resizeObserver.disconnect();
    cancelAnimationFrame(this.frame);
  }
}
