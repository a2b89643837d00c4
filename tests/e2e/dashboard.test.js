// The dashboard in a real browser: cards, table, delete confirmation, filters.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./helpers');

let app;
let vehicleID;

// Posts a form and fails on an "error=" outcome.
async function post(pathname, fields) {
  const res = await h.postForm(app.page, pathname, fields);
  const outcome = new URL(res.url());
  assert.equal(outcome.searchParams.get('error'), null, `${pathname}: ${res.url()}`);
  assert.equal(res.status(), 200, `${pathname} ended with ${res.status()}`);
}

function stop(date, liters, trip, total) {
  return {
    date,
    vehicle_id: vehicleID,
    station_name: 'Aral',
    location: 'Main St',
    fuel_type: 'Diesel',
    amount: String(liters),
    price_per_liter: '1.859',
    total_cost: String(total),
    currency: 'EUR',
    odometer: '12000',
    trip_length: String(trip),
    notes: '',
  };
}

before(async () => {
  app = await h.startApp();
  await h.registerAndLogin(app.page);
  await post('/vehicles/add', {
    name: 'Golf',
    make: 'Volkswagen',
    model: 'Golf',
    year: '2020',
    license_plate: 'B-XY 1',
    fuel_type: 'Diesel',
    is_active: 'on',
    notes: '',
  });
  await app.page.goto('/dashboard');
  vehicleID = await app.page.locator('select[name="vehicle_id"] option').nth(1).getAttribute('value');
  // Readings 8.0, 7.5 and 7.0 L/100km, newest first.
  await post('/add', stop('2024-03-07', 40, 500, 74.36));
  await post('/add', stop('2024-02-01', 30, 400, 55.77));
  await post('/add', stop('2024-01-05', 35, 500, 65.07));
});

after(async () => {
  if (app) await app.close();
});

async function cardValue(page, title) {
  const card = page.locator('.card', { has: page.locator('h3.card-title', { hasText: title }) });
  return (await card.locator('.h1').innerText()).trim();
}

test('the cards and the table show the stops', { timeout: 60_000 }, async () => {
  const { page } = app;
  await page.goto('/dashboard');
  assert.equal(await page.title(), 'Dashboard - PumpWise');
  assert.equal(await cardValue(page, 'Total Stops'), '3');
  assert.equal(await cardValue(page, 'Total Spent'), '195.20 EUR');
  assert.equal(await cardValue(page, 'Avg Consumption'), '7.5 L/100km');
  assert.equal(await cardValue(page, 'Vehicles'), '1');
  assert.equal(await cardValue(page, 'Total Distance'), '1400 km');
  assert.equal(await cardValue(page, 'Efficiency Trend'), 'Declining');
  assert.equal(await cardValue(page, 'Best Efficiency'), '7.0 L/100km');

  const rows = page.locator('table tbody tr');
  assert.equal(await rows.count(), 3);
  const first = rows.first();
  assert.match(await first.locator('td[data-label="Date"]').innerText(), /Mar 7, 2024/);
  assert.match(await first.locator('td[data-label="Vehicle"]').innerText(), /Golf\s+B-XY 1/);
  assert.equal((await first.locator('td[data-label="Consumption"]').innerText()).trim(), '8.0 L/100km');
  assert.equal((await first.locator('td[data-label="Total"]').innerText()).trim(), '74.36 EUR');
  assert.match(await page.locator('.card', { hasText: 'Last Fill-up' }).innerText(), /Mar 7, 2024/);
  assert.deepEqual(app.errors, []);
});

test('the filter buttons navigate with the chosen filters', { timeout: 60_000 }, async () => {
  const { page } = app;
  const pathAfter = async (action) => {
    await page.goto('/dashboard');
    await action();
    await Promise.all([page.waitForNavigation(), page.click('button:has-text("Apply Filters")')]);
    return page.url().slice(app.baseURL.length);
  };

  assert.equal(await pathAfter(async () => {}), '/dashboard?');
  assert.equal(
    await pathAfter(async () => {
      await page.selectOption('select[name="vehicle_id"]', vehicleID);
      await page.selectOption('select[name="fuel_type"]', 'Super E5');
    }),
    `/dashboard?vehicle_id=${vehicleID}&fuel_type=Super+E5`,
  );
  assert.equal(
    await pathAfter(async () => page.fill('input[name="date_to"]', '2024-03-01')),
    '/dashboard?date_to=2024-03-01',
  );
  // The server applies the filter and the control keeps its value.
  assert.equal(await page.locator('table tbody tr').count(), 2);
  assert.equal(await page.inputValue('input[name="date_to"]'), '2024-03-01');

  await Promise.all([page.waitForNavigation(), page.click('button:has-text("Clear")')]);
  assert.equal(page.url(), `${app.baseURL}/dashboard`);
});

test('filters narrow the table and the cards', { timeout: 60_000 }, async () => {
  const { page } = app;
  await page.goto('/dashboard');
  await page.fill('input[name="date_from"]', '2024-01-10');
  await page.fill('input[name="date_to"]', '2024-02-28');
  await page.selectOption('select[name="vehicle_id"]', vehicleID);
  await Promise.all([page.waitForNavigation(), page.click('button:has-text("Apply Filters")')]);
  assert.equal(await page.locator('table tbody tr').count(), 1);
  assert.match(await page.locator('table tbody').innerText(), /Feb 1, 2024/);
  assert.equal(await cardValue(page, 'Total Stops'), '1');
  assert.equal(await cardValue(page, 'Total Spent'), '55.77 EUR');
  assert.equal(await cardValue(page, 'Avg Consumption'), '7.5 L/100km');
  assert.equal(await cardValue(page, 'Total Distance'), '400 km');
  assert.equal(await cardValue(page, 'Best Efficiency'), '7.5 L/100km');
  assert.match(await page.locator('.card', { hasText: 'Last Fill-up' }).innerText(), /Feb 1, 2024/);
  assert.equal(await page.inputValue('select[name="vehicle_id"]'), vehicleID);
  assert.equal(await page.inputValue('input[name="date_from"]'), '2024-01-10');

  // The period menu keeps the filters; no stop of these lies in the last 30 days.
  await page.click('a.dropdown-toggle:has-text("Last 30 days")');
  await Promise.all([page.waitForNavigation(), page.click('a.dropdown-item:has-text("Last 30 days")')]);
  assert.equal(await cardValue(page, 'Total Stops'), '0');
  assert.equal(await page.locator('table tbody tr').count(), 1);
  assert.equal(await page.inputValue('input[name="date_to"]'), '2024-02-28');
  await page.click('a.dropdown-toggle');
  await Promise.all([page.waitForNavigation(), page.click('a.dropdown-item:has-text("All time")')]);
  assert.equal(await cardValue(page, 'Total Stops'), '1');
  assert.equal((await page.locator('a.dropdown-item.active').innerText()).trim(), 'All time');

  // A value that cannot be read is ignored.
  await page.goto('/dashboard?vehicle_id=nope&date_from=2024-02-31');
  assert.equal(await page.locator('table tbody tr').count(), 3);
  assert.equal(await page.inputValue('select[name="vehicle_id"]'), '');
  assert.equal(await page.inputValue('input[name="date_from"]'), '');
  assert.deepEqual(app.errors, []);
});

test('deleting asks first: dismiss keeps the stop, accept deletes it', { timeout: 60_000 }, async () => {
  const { page } = app;
  await page.goto('/dashboard');
  const rows = page.locator('table tbody tr');
  const deleteFirst = rows.first().locator('button:has-text("Delete")');

  let message = '';
  page.once('dialog', (d) => {
    message = d.message();
    d.dismiss();
  });
  await deleteFirst.click();
  assert.equal(
    message,
    'Are you sure you want to delete this fuel stop from Mar 7, 2024? This action cannot be undone.',
  );
  assert.equal(new URL(page.url()).pathname, '/dashboard');
  assert.equal(await rows.count(), 3);

  page.once('dialog', (d) => d.accept());
  await Promise.all([page.waitForNavigation(), deleteFirst.click()]);
  assert.equal(new URL(page.url()).pathname, '/dashboard');
  assert.equal(await rows.count(), 2);
  assert.doesNotMatch(await page.locator('table tbody').innerText(), /Mar 7, 2024/);
  assert.deepEqual(app.errors, []);
});
