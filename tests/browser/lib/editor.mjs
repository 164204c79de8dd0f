// Types a query into GraphiQL's editor key by key (the editor closes
// brackets itself and types over them), runs it once the page has kept the
// text, and resolves with the answer the result pane shows, parsed, once it
// holds `expected`.
import assert from 'node:assert/strict';

export async function runTypedQuery(page, query, expected, timeout) {
  const editor = page.locator('.query-editor .CodeMirror').first();
  await editor.click();
  await page.keyboard.press('Control+A');
  await page.keyboard.press('Delete');
  await page.keyboard.type(query);
  await page.keyboard.press('Escape');  // closes an open completion list
  assert.equal(await editor.evaluate((el) => el.CodeMirror.getValue()), query);
  // The editor hands its text on after a short pause; the page keeps it
  // then, and runs what it was handed.
  await page.waitForFunction((text) => localStorage.getItem('graphiql:query') === text, query,
    { timeout });
  await page.locator('.execute-button').click();
  const result = page.locator('.result-window .CodeMirror').first();
  await page.waitForFunction(
    ([el, text]) => el.CodeMirror.getValue().includes(text), [await result.elementHandle(), expected],
    { timeout });
  return JSON.parse(await result.evaluate((el) => el.CodeMirror.getValue()));
}
