// The vehicle list and forms in a real browser: add, edit and delete a vehicle.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const h = require('./helpers');

let app;

before(async () => {
  app = await h.startApp();
});

after(async () => {
  if (app) await app.close();
});

// Answers the next browser dialogs in order; returns the messages shown.
function answerDialogs(page, answers) {
  const shown = [];
  const onDialog = async (dialog) => {
    shown.push(dialog.message());
    const answer = answers.shift();
    if (answer === false || answer === undefined) await dialog.dismiss();
    else await dialog.accept(typeof answer === 'string' ? answer : undefined);
    if (answers.length === 0) page.off('dialog', onDialog);
  };
  page.on('dialog', onDialog);
  return shown;
}

async function submitAndWait(page, selector) {
  await Promise.all([page.waitForNavigation(), page.click(selector)]);
}

test('add, edit and delete a vehicle', { timeout: 90_000 }, async () => {
  const { page } = app;
  await h.registerAndLogin(page);

  await page.goto('/vehicles');
  assert.equal(await page.title(), 'Vehicles - PumpWise');
  assert.match(await page.locator('.empty-title').innerText(), /No vehicles found/);

  await submitAndWait(page, 'a.btn.btn-primary[href="/vehicles/add"]');
  assert.equal(new URL(page.url()).pathname, '/vehicles/add');
  await page.fill('input[name="name"]', 'Family <Car>');
  await page.fill('input[name="license_plate"]', 'B-PW 123');
  await page.selectOption('select[name="make"]', 'Skoda');
  await page.fill('input[name="model"]', 'Octavia');
  await page.fill('input[name="year"]', '2019');
  await page.selectOption('select[name="fuel_type"]', 'Diesel');
  await page.fill('textarea[name="notes"]', 'Winter tyres in the garage');
  await submitAndWait(page, 'button[type="submit"].btn-primary');

  let url = new URL(page.url());
  assert.equal(url.pathname, '/vehicles');
  assert.equal(url.searchParams.get('success'), 'Vehicle added successfully');
  const card = page.locator('.card').filter({ hasText: 'Family <Car>' });
  assert.equal(await card.count(), 1);
  assert.match(await card.innerText(), /Skoda Octavia/);
  assert.match(await card.innerText(), /B-PW 123/);
  assert.match(await card.innerText(), /2019/);
  assert.match(await card.innerText(), /Active/);
  const totals = page.locator('.col-sm-6.col-lg-3 .h2');
  assert.deepEqual(await totals.allInnerTexts(), ['1', '1', '1', '1']);
  await page.screenshot({ path: path.join(h.artifactsDir(), 'vehicles.png'), fullPage: true });

  // Edit through the card's menu.
  await card.locator('button[data-bs-toggle="dropdown"]').click();
  await submitAndWait(page, '.dropdown-menu.show a.dropdown-item');
  assert.match(new URL(page.url()).pathname, /^\/vehicles\/edit\/\d+$/);
  assert.equal(await page.inputValue('input[name="year"]'), '2019');
  assert.equal(await page.inputValue('select[name="make"]'), 'Skoda');
  await page.fill('input[name="model"]', 'Superb');
  await page.locator('input[name="is_active"]').uncheck();
  await submitAndWait(page, 'button[type="submit"].btn-primary');
  url = new URL(page.url());
  assert.equal(url.pathname, '/vehicles');
  assert.equal(url.searchParams.get('success'), 'Vehicle updated successfully');
  const edited = page.locator('.card').filter({ hasText: 'Family <Car>' });
  assert.match(await edited.innerText(), /Skoda Superb/);
  assert.match(await edited.innerText(), /Inactive/);

  // Cancelling the question sends nothing.
  let shown = answerDialogs(page, [false]);
  await edited.locator('button[data-bs-toggle="dropdown"]').click();
  await page.click('.dropdown-menu.show button.dropdown-item.text-danger');
  assert.deepEqual(shown, [
    'Are you sure you want to delete this Family <Car>? This action cannot be undone.',
  ]);
  assert.equal(new URL(page.url()).pathname, '/vehicles');
  assert.equal(await page.locator('.card').filter({ hasText: 'Family <Car>' }).count(), 1);

  // Confirming deletes it.
  shown = answerDialogs(page, [true]);
  if ((await page.locator('.dropdown-menu.show').count()) === 0) {
    await edited.locator('button[data-bs-toggle="dropdown"]').click();
  }
  await submitAndWait(page, '.dropdown-menu.show button.dropdown-item.text-danger');
  assert.equal(shown.length, 1);
  url = new URL(page.url());
  assert.equal(url.searchParams.get('success'), 'Vehicle deleted successfully');
  assert.match(await page.locator('.empty-title').innerText(), /No vehicles found/);
  assert.deepEqual(app.errors, []);
});
