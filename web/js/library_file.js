// Export and import of the library as a JSON file.
import {confirmDialog} from './dialogs.js';
import {h} from './dom.js';
import {channelCount, normaliseLibrary} from './library_doc.js';
import {notify, replaceLibrary, store} from './state.js';

export function exportLibrary() {
  const text = JSON.stringify(store.library, null, 2);
  const url = URL.createObjectURL(new Blob([text], {type: 'application/json'}));
  const day = new Date().toISOString().slice(0, 10);
  const link = h('a', {href: url, download: `kestrova-library-${day}.json`, hidden: true});
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

// Asks for a file, checks it, and after a confirmation replaces the library with it.
export function importLibrary() {
  const input = h('input', {type: 'file', accept: '.json,application/json', hidden: true});
  input.addEventListener('change', async () => {
    const file = input.files?.[0];
    input.remove();
    if (!file) return;
    let library;
    try {
      library = normaliseLibrary(JSON.parse(await file.text()));
    } catch (error) {
      notify(`הקובץ לא נטען: ${error instanceof SyntaxError ? 'אינו JSON תקין' : error.message}`, 'error');
      return;
    }
    const ok = await confirmDialog('ייבוא ספרייה',
      `הספרייה הנוכחית (${channelCount(store.library)} ערוצים) תוחלף בספרייה מהקובץ ` +
      `(${channelCount(library)} ערוצים ב-${library.categories.length} קטגוריות). להמשיך?`,
      {okLabel: 'החלפה', danger: true});
    if (!ok) return;
    replaceLibrary(library);
    notify('הספרייה יובאה', 'success');
  }, {once: true});
  document.body.append(input);
  input.click();
}
