// Modal dialogs built on <dialog>: Esc closes them, focus stays inside while they are open and
// returns to the control that opened them.
import {h} from './dom.js';

// Opens a <dialog> from index.html; resolves with its returnValue when it closes.
export function openDialog(dialog, focusSelector) {
  const opener = document.activeElement;
  dialog.returnValue = '';
  dialog.showModal();
  const first = focusSelector ? dialog.querySelector(focusSelector) : null;
  (first ?? dialog.querySelector('input, select, textarea, button'))?.focus();
  return new Promise((resolve) => {
    dialog.addEventListener('close', () => {
      if (opener instanceof HTMLElement && opener.isConnected) opener.focus();
      resolve(dialog.returnValue);
    }, {once: true});
  });
}

function transientDialog(title, body, buttons, {danger = false} = {}) {
  const titleId = `dialog-title-${Math.random().toString(36).slice(2)}`;
  const dialog = h('dialog', {class: 'dialog small', 'aria-labelledby': titleId},
    h('form', {method: 'dialog'},
      h('h2', {id: titleId}, title),
      body,
      h('div', {class: 'dialog-actions'},
        buttons.map(([value, label, primary]) => h('button', {
          value,
          class: primary ? (danger ? 'danger' : 'primary') : '',
        }, label)))));
  document.body.append(dialog);
  dialog.addEventListener('close', () => dialog.remove(), {once: true});
  return dialog;
}

export async function confirmDialog(title, message, {okLabel = 'אישור', danger = false} = {}) {
  const dialog = transientDialog(title, h('p', {}, message),
    [['ok', okLabel, true], ['cancel', 'ביטול', false]], {danger});
  return (await openDialog(dialog, danger ? 'button[value=cancel]' : 'button[value=ok]')) === 'ok';
}

// Asks for one line of text; resolves with the trimmed text, or null when cancelled.
export async function promptDialog(title, label, initial = '', {okLabel = 'שמירה'} = {}) {
  const input = h('input', {type: 'text', value: initial, required: true, name: 'value', autocomplete: 'off'});
  const dialog = transientDialog(title, h('label', {class: 'field'}, h('span', {}, label), input),
    [['ok', okLabel, true], ['cancel', 'ביטול', false]]);
  // Enter submits with the first button's value; an empty text is refused by `required`.
  dialog.querySelector('button[value=cancel]').formNoValidate = true;
  const result = await openDialog(dialog, 'input');
  const text = input.value.trim();
  return result === 'ok' && text ? text : null;
}
