// The question of a paused await, asked in one of three forms: a text field,
// a drop-down list or a list of check boxes. The paused run's await section
// (rows of the page's markup) and the step run's answer block (rows built
// here) both ask through it; each decides what an answer does.
//
//   showQuestion(container, question, options) -> handle
//     container  the element that holds the question. Without `parts` its
//                content is replaced by the question text and the row of the
//                question's form. It must be shown before the call when the
//                row is to take the focus (a hidden field cannot take it).
//     question   {request, key, options, input_type}: the text shown is the
//                request, or the key when the request is empty; `options` are
//                {uri, label?} (the value sent, the caption shown).
//     options    (all optional)
//       onAnswer(value)  runs with the answer text when the row's button is
//                        pressed and the answer is not empty
//       prefill          text put into the text field
//       focus            the row takes the focus (default true): the first
//                        box, the list, or the text field
//       parts            rows that exist already, reused instead of built:
//                        {request, text, select, multiselect}, each form
//                        {row, control, button}; only the row of the form is
//                        shown
//       ids              ids for built elements, the same shape as `parts`
//                        with id texts
//       buttonText       the built button's text; by default "Antworten" /
//                        "Answer" for the text field and "Auswählen" /
//                        "Select" for the list forms
//       textKeys         keys that press the button from the text field
//                        (default ['Enter'])
//       cancelTextKeys   those keys cancel the web view's own action
//                        (default false: Enter in the field keeps it)
//       skipRepeat       auto-repeated keys do nothing (default false)
//   handle
//     form       "text", "select" or "multiselect"
//     row, control
//     read()     the answer as it stands ('' when there is none)
//     submit()   presses the button
//     focus()
//
// Enter in the list, or anywhere in the box row, presses the button and
// cancels the web view's own action. A row asks one question at a time: a new
// question on the same row replaces the earlier one. Texts from the question
// are inserted as text only.

import { t } from '../i18n.js';
import { choiceAnswer, questionForm, questionText, textAnswer } from '../logic/run_state.js';
import { el } from './dom.js';

export { questionForm };

const FORMS = ['text', 'select', 'multiselect'];

const defaultButtonKeys = Object.freeze({
  text: 'await.answer',
  select: 'await.select',
  multiselect: 'await.select',
});

// The question each row asks now; a row's listeners are attached once and
// serve whatever question it asks.
const asking = new WeakMap();
const wired = new WeakSet();

function optionCaption(option) {
  const label = typeof option?.label === 'string' ? option.label : '';
  return label !== '' ? label : String(option?.uri ?? '');
}

function optionValue(option) {
  return String(option?.uri ?? '');
}

function fillPicker(picker, choices) {
  picker.replaceChildren(...choices.map((option) => {
    const value = optionValue(option);
    return el('option', { value, title: value, text: optionCaption(option) });
  }));
  if (picker.options.length > 0) picker.selectedIndex = 0;
}

function fillBoxes(list, choices) {
  list.replaceChildren(...choices.map((option) => el('label', { class: 'await-multi-item' }, [
    el('input', { type: 'checkbox', value: optionValue(option) }),
    el('span', { text: optionCaption(option) }),
  ])));
}

function buildPart(form, ids, buttonText) {
  let control;
  if (form === 'text') {
    control = el('input', {
      id: ids.control, type: 'text', class: 'await-input',
      placeholder: t('await.input.placeholder'), 'data-i18n-ph': 'await.input.placeholder',
    });
  } else if (form === 'select') {
    control = el('select', { id: ids.control, class: 'await-picker' });
  } else {
    control = el('div', { id: ids.control, class: 'await-multi', role: 'group' });
  }
  const button = el('button', { type: 'button', id: ids.button, class: 'answer-btn' });
  if (buttonText !== null) {
    button.textContent = buttonText;
  } else {
    button.textContent = t(defaultButtonKeys[form]);
    button.setAttribute('data-i18n', defaultButtonKeys[form]);
  }
  const row = el('div', { id: ids.row, class: 'await-row' }, [control, button]);
  return { row, control, button };
}

function wire(form, { row, control, button }) {
  if (wired.has(row)) return;
  wired.add(row);
  button.addEventListener('click', () => asking.get(row)?.submit());
  if (form === 'text') {
    control.addEventListener('keydown', (event) => asking.get(row)?.onTextKey(event));
  } else {
    row.addEventListener('keydown', (event) => asking.get(row)?.onChoiceKey(event));
  }
}

function readAnswer(form, control) {
  if (form === 'multiselect') {
    return choiceAnswer([...control.querySelectorAll('input[type=checkbox]')]
      .filter((box) => box.checked)
      .map((box) => box.value));
  }
  if (form === 'select') return control.value ?? '';
  return textAnswer(control.value);
}

export function showQuestion(container, question, options = {}) {
  const {
    onAnswer = null,
    prefill = null,
    focus = true,
    parts = null,
    ids = {},
    buttonText = null,
    textKeys = ['Enter'],
    cancelTextKeys = false,
    skipRepeat = false,
  } = options;
  const form = questionForm(question);
  const choices = Array.isArray(question?.options) ? question.options : [];

  let part;
  if (parts) {
    part = parts[form];
    for (const other of FORMS) if (parts[other]) parts[other].row.hidden = other !== form;
    if (parts.request) parts.request.textContent = questionText(question);
  } else {
    part = buildPart(form, ids[form] ?? {}, buttonText);
    const request = el('p', { id: ids.request, class: 'await-request', text: questionText(question) });
    container.replaceChildren(request, part.row);
  }
  const { row, control } = part;

  if (form === 'multiselect') fillBoxes(control, choices);
  else if (form === 'select') fillPicker(control, choices);
  else control.value = typeof prefill === 'string' ? prefill : '';

  const read = () => readAnswer(form, control);
  const submit = () => {
    const value = read();
    if (value !== '' && typeof onAnswer === 'function') onAnswer(value);
  };
  asking.set(row, {
    submit,
    onTextKey(event) {
      if (!textKeys.includes(event.key) || event.isComposing) return;
      if (skipRepeat && event.repeat) return;
      if (cancelTextKeys) event.preventDefault();
      submit();
    },
    onChoiceKey(event) {
      if (event.key !== 'Enter' || event.isComposing) return;
      // Enter on the list's button clicks it by itself.
      if (form === 'select' && event.target !== control) return;
      // Cancelled also so that Enter on a box or on the button does not
      // tick or click it as well.
      event.preventDefault();
      if (skipRepeat && event.repeat) return;
      submit();
    },
  });
  wire(form, part);

  const takeFocus = () => {
    if (form === 'multiselect') control.querySelector('input')?.focus();
    else control.focus();
  };
  if (focus) takeFocus();
  return { form, row, control, read, submit, focus: takeFocus };
}
