// Browser tests of the fuel-stop forms: live totals, currency labels, the
// fuel type of the chosen vehicle, the nearby-station search and the manual
// entry, and adding a stop through the form.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { startApp, registerAndLogin, postForm, artifactsDir } = require('./helpers');

let app;

before(async () => {
  app = await startApp();
});

after(async () => {
  if (app) await app.close();
});

// A signed-in page of a fresh user, with the given vehicles stored.
async function freshUser(vehicles = []) {
  const { context } = app;
  const page = await context.newPage();
  page.on('pageerror', (err) => app.errors.push(err.message));
  await context.clearCookies();
  const user = await registerAndLogin(page);
  for (const v of vehicles) {
    const res = await postForm(page, '/vehicles/add', {
      name: v.name,
      make: 'Make',
      model: 'Model',
      year: '2020',
      license_plate: v.plate || '',
      fuel_type: v.fuelType,
      notes: '',
      is_active: 'on',
    });
    assert.equal(res.ok(), true, `adding vehicle ${v.name}: ${res.status()}`);
  }
  return { page, user };
}

async function vehicleValue(page, name) {
  return page.$eval(
    'select[name="vehicle_id"]',
    (sel, wanted) => [...sel.options].find((o) => o.textContent.startsWith(wanted)).value,
    name,
  );
}

test('litres and price fill the total, the total fills the price', async () => {
  const { page } = await freshUser();
  await page.goto('/add');
  await page.fill('input[name="amount"]', '40');
  await page.fill('input[name="price_per_liter"]', '1.799');
  assert.equal(await page.inputValue('input[name="total_cost"]'), '71.96');
  await page.fill('input[name="total_cost"]', '72');
  assert.equal(await page.inputValue('input[name="price_per_liter"]'), '1.800');
  await page.fill('input[name="amount"]', '50');
  assert.equal(await page.inputValue('input[name="total_cost"]'), '90.00');
  await page.fill('input[name="price_per_liter"]', '');
  assert.equal(await page.inputValue('input[name="total_cost"]'), '0.00');
  // With 0 litres a typed total leaves the price alone.
  await page.fill('input[name="price_per_liter"]', '1.5');
  await page.fill('input[name="amount"]', '0');
  await page.fill('input[name="total_cost"]', '30');
  assert.equal(await page.inputValue('input[name="price_per_liter"]'), '1.5');
  await page.close();
});

test('the currency choice changes both currency labels', async () => {
  const { page } = await freshUser();
  await page.goto('/add');
  assert.equal(await page.textContent('#price-currency'), 'EUR');
  await page.selectOption('select[name="currency"]', 'CHF');
  assert.equal(await page.textContent('#price-currency'), 'CHF');
  assert.equal(await page.textContent('#total-currency'), 'CHF');
  await page.selectOption('select[name="currency"]', '');
  assert.equal(await page.textContent('#price-currency'), '');
  assert.equal(await page.textContent('#total-currency'), '');
  await page.close();
});

test('choosing a vehicle sets its fuel type', async () => {
  const { page } = await freshUser([
    { name: 'Golf', fuelType: 'Diesel' },
    { name: 'Zoe', fuelType: 'Electric' },
  ]);
  await page.goto('/add');
  const golf = await vehicleValue(page, 'Golf');
  const zoe = await vehicleValue(page, 'Zoe');
  const fuel = () => page.inputValue('select[name="fuel_type"]');

  await Promise.all([
    page.waitForResponse((res) => res.url().endsWith(`/api/vehicles/${golf}`)),
    page.selectOption('select[name="vehicle_id"]', golf),
  ]);
  await page.waitForFunction(() => document.querySelector('select[name="fuel_type"]').value !== '');
  assert.equal(await fuel(), 'Diesel');

  await page.selectOption('select[name="vehicle_id"]', zoe);
  await page.waitForFunction(
    () => document.querySelector('select[name="fuel_type"]').value === 'Electric',
  );
  await page.selectOption('select[name="vehicle_id"]', '');
  assert.equal(await fuel(), '');
  await page.close();
});

// Three stations around the user at 52.5200, 13.4050, answered out of order,
// one of them a way with only a centre, one without coordinates.
const overpassAnswer = {
  elements: [
    {
      type: 'node',
      id: 1,
      lat: 52.54,
      lon: 13.405,
      tags: { name: 'Far Away', 'addr:city': 'Berlin' },
    },
    {
      type: 'way',
      id: 2,
      center: { lat: 52.521, lon: 13.405 },
      tags: {
        name: 'Near',
        brand: '<b>Brand & "Co"</b>',
        'addr:street': 'Main <i>Street</i>',
        'addr:housenumber': '5',
        'addr:city': 'Berlin',
        'addr:postcode': '10115',
      },
    },
    { type: 'node', id: 3, tags: { name: 'No Coordinates' } },
    {
      type: 'node',
      id: 4,
      lat: 52.53,
      lon: 13.405,
      tags: { name: 'Middle', operator: 'Operator GmbH' },
    },
  ],
};

test('Find Nearby lists stations nearest first and a click fills the form', async () => {
  const { page } = await freshUser();
  await app.context.grantPermissions(['geolocation']);
  await app.context.setGeolocation({ latitude: 52.52, longitude: 13.405 });
  let overpassBody = '';
  await page.route('https://overpass-api.de/api/interpreter', async (route) => {
    overpassBody = route.request().postData() || '';
    await route.fulfill({
      status: 200,
      headers: { 'content-type': 'application/json', 'access-control-allow-origin': '*' },
      body: JSON.stringify(overpassAnswer),
    });
  });
  await page.goto('/add');
  await page.click('button:has-text("Find Nearby")');
  await page.waitForSelector('#stationSearchResults .station-result');

  const titles = await page.$$eval('#stationSearchResults .station-result h6', (els) =>
    els.map((e) => e.textContent),
  );
  assert.deepEqual(titles, ['<b>Brand & "Co"</b>', 'Operator GmbH', 'Far Away']);
  const distances = await page.$$eval('#stationSearchResults .badge', (els) =>
    els.map((e) => e.textContent),
  );
  assert.deepEqual(distances, ['0.1 km', '1.1 km', '2.2 km']);
  // Markup from the map service is shown as text, never as elements.
  assert.equal(await page.$$eval('#stationSearchResults b, #stationSearchResults i', (e) => e.length), 0);

  const query = decodeURIComponent(overpassBody.replace(/^data=/, ''));
  assert.match(query, /^\[out:json\]\[timeout:30\];\n\(\n/);
  assert.match(query, /node\["amenity"="fuel"\]\(around:5000,52\.52,13\.405\);/);
  assert.match(query, /out center meta;$/);

  await page.click('#stationSearchResults .station-result >> nth=0');
  assert.equal(await page.inputValue('input[name="station_name"]'), '<b>Brand & "Co"</b>');
  assert.equal(
    await page.inputValue('input[name="location"]'),
    'Main <i>Street</i> 5 Berlin 10115',
  );
  await page.waitForSelector('.toast .toast-body');
  assert.equal(
    await page.textContent('.toast .toast-body'),
    'Station selected: <b>Brand & "Co"</b>',
  );
  await page.waitForSelector('#stationSearchModal', { state: 'hidden' });
  await page.close();
});

// Overpass answers that list nothing, and a failing service.
test('the station search reports empty answers and service failures', async () => {
  const { page } = await freshUser();
  await app.context.grantPermissions(['geolocation']);
  await app.context.setGeolocation({ latitude: 48.1, longitude: 11.5 });
  const answers = [
    { status: 200, body: JSON.stringify({ elements: [] }) },
    { status: 200, body: JSON.stringify({ elements: [{ type: 'node', id: 9, lat: 0, lon: 11.5 }] }) },
    { status: 504, body: 'busy' },
    { status: 200, body: 'not json' },
    { status: 200, body: JSON.stringify({ remark: 'runtime error: timeout after 30 seconds', elements: [] }) },
  ];
  let next = 0;
  await page.route('https://overpass-api.de/api/interpreter', (route) => {
    const a = answers[next++];
    return route.fulfill({
      status: a.status,
      headers: { 'content-type': 'application/json', 'access-control-allow-origin': '*' },
      body: a.body,
    });
  });
  await page.goto('/add');
  const results = '#stationSearchResults';
  const search = async () => {
    await page.evaluate(() => {
      document.getElementById('stationSearchResults').textContent = '';
      window.findNearbyStations();
    });
    await page.waitForFunction(
      (sel) => !document.querySelector(`${sel} .spinner-border`) &&
        document.querySelector(sel).textContent !== '',
      results,
    );
    return page.textContent(results);
  };
  assert.match(await search(), /^No fuel stations found within 5km of your location\. Try searching manually/);
  assert.equal((await search()).trim(), 'No fuel stations found nearby.');
  assert.match(await search(), /^Error searching for fuel stations\. The map service is temporarily unavailable\./);
  assert.match(await search(), /^Error searching for fuel stations\. Please try again or enter station details manually\./);
  assert.match(await search(), /^Error searching for fuel stations\. Please try again or enter station details manually\./);
  // Search errors offer the manual entry but no retry.
  assert.equal(await page.$$eval(`${results} button`, (bs) => bs.map((b) => b.textContent).join('|')),
    'Enter Station Details Manually');
  await page.close();
});

test('a refused location offers the manual entry, which fills the form', async () => {
  const { page } = await freshUser();
  await app.context.clearPermissions();
  await page.goto('/add');
  await page.click('button:has-text("Find Nearby")');
  await page.waitForSelector('#stationSearchResults .alert-warning');
  assert.match(await page.textContent('#stationSearchResults .alert-warning'), /^Unable to get your location\. /);
  await page.click('#stationSearchResults button:has-text("Enter Station Details Manually")');

  await page.fill('#manual-station-name', 'Station A');
  await page.selectOption('#manual-station-brand', 'Other');
  await page.fill('#manual-station-address', 'Road 1, Town');
  await page.click('#stationSearchResults button:has-text("Use This Station")');
  assert.equal(await page.inputValue('input[name="station_name"]'), 'Station A');
  assert.equal(await page.inputValue('input[name="location"]'), 'Road 1, Town');
  await page.waitForSelector('#stationSearchModal', { state: 'hidden' });

  // A chosen brand other than "Other" wins over the typed name.
  await page.click('button:has-text("Find Nearby")');
  await page.click('#stationSearchModal button:has-text("Enter Manually")');
  await page.fill('#manual-station-name', 'Station A');
  await page.selectOption('#manual-station-brand', 'Aral');
  await page.fill('#manual-station-address', 'Road 2');
  await page.click('#stationSearchResults button:has-text("Use This Station")');
  assert.equal(await page.inputValue('input[name="station_name"]'), 'Aral');
  assert.equal(await page.inputValue('input[name="location"]'), 'Road 2');
  assert.equal(new URL(page.url()).pathname, '/add');  // nothing was submitted
  await page.close();
});

// Replaces the browser's geolocation by a script that answers each request
// with the next outcome and records the options it was asked with.
function stubGeolocation(outcomes) {
  return `(() => {
    const outcomes = ${JSON.stringify(outcomes)};
    window.__geoCalls = [];
    const geo = {
      getCurrentPosition(ok, fail, options) {
        window.__geoCalls.push(options);
        const next = outcomes[window.__geoCalls.length - 1] || { code: 2 };
        setTimeout(() => {
          if (next.lat !== undefined) {
            ok({ coords: { latitude: next.lat, longitude: next.lon } });
          } else {
            fail({ code: next.code, PERMISSION_DENIED: 1, POSITION_UNAVAILABLE: 2, TIMEOUT: 3 });
          }
        }, 0);
      },
    };
    Object.defineProperty(Navigator.prototype, 'geolocation', { get: () => geo });
  })();`;
}

test('a timed-out position request retries once with low accuracy, a refusal never', async () => {
  const { page } = await freshUser();
  await page.addInitScript(stubGeolocation([{ code: 3 }, { code: 3 }]));
  await page.goto('/add');
  await page.click('button:has-text("Find Nearby")');
  await page.waitForSelector('#stationSearchResults .alert-warning');
  assert.equal(
    await page.textContent('#stationSearchResults .alert-warning'),
    'Unable to get your location even with low accuracy. Please enter station details ' +
      'manually or try again later.',
  );
  assert.deepEqual(await page.evaluate(() => window.__geoCalls), [
    { enableHighAccuracy: true, timeout: 15000, maximumAge: 300000 },
    { enableHighAccuracy: false, timeout: 30000, maximumAge: 600000 },
  ]);
  await page.close();

  const { page: refused } = await freshUser();
  await refused.addInitScript(stubGeolocation([{ code: 1 }]));
  await refused.goto('/add');
  await refused.click('button:has-text("Find Nearby")');
  await refused.waitForSelector('#stationSearchResults .alert-warning');
  assert.equal(await refused.evaluate(() => window.__geoCalls.length), 1);
  assert.deepEqual(
    await refused.$$eval('#stationSearchResults button', (bs) => bs.map((b) => b.textContent)),
    ['Enter Station Details Manually'],
  );
  await refused.close();
});

test('over plain HTTP from another host the search asks for no position', async () => {
  const { page } = await freshUser();
  await page.addInitScript(stubGeolocation([{ lat: 1, lon: 1 }]));
  // The same server under a name that is neither localhost nor 127.0.0.1.
  await page.route('http://pumpwise.test/**', async (route) => {
    const url = new URL(route.request().url());
    const response = await route.fetch({ url: app.baseURL + url.pathname });
    await route.fulfill({ response });
  });
  await page.goto('http://pumpwise.test/add');
  await page.click('button:has-text("Find Nearby")');
  await page.waitForSelector('#stationSearchResults .alert-warning');
  assert.equal(
    await page.textContent('#stationSearchResults .alert-warning'),
    'Geolocation requires HTTPS. Please access this page via HTTPS or use manual entry.',
  );
  assert.equal(await page.evaluate(() => window.__geoCalls.length), 0);
  await page.close();
});

test('a stop added through the form lands on the dashboard', async () => {
  const { page } = await freshUser([{ name: 'Golf', fuelType: 'Diesel', plate: 'B-GO 1' }]);
  await page.goto('/add');
  await page.fill('input[name="date"]', '2024-03-01');
  await page.selectOption('select[name="vehicle_id"]', await vehicleValue(page, 'Golf'));
  await page.selectOption('select[name="fuel_type"]', 'Diesel');
  await page.fill('input[name="station_name"]', 'Corner Station');
  await page.fill('input[name="amount"]', '40');
  await page.fill('input[name="price_per_liter"]', '1.799');
  await page.fill('input[name="odometer"]', '12000');
  await page.fill('input[name="trip_length"]', '600');
  await Promise.all([page.waitForNavigation(), page.click('button[type="submit"].ms-auto')]);
  assert.equal(new URL(page.url()).pathname, '/dashboard');
  const body = await page.textContent('body');
  assert.match(body, /Corner Station/);
  assert.match(body, /71\.96/);
  assert.deepEqual(app.errors, []);
  await page.close();
});

test('a refused stop shows its reason and keeps what was typed', async () => {
  const { page } = await freshUser([{ name: 'Golf', fuelType: 'Diesel' }]);
  await page.goto('/add');
  const golf = await vehicleValue(page, 'Golf');
  await page.fill('input[name="date"]', '2024-03-01');
  await page.selectOption('select[name="vehicle_id"]', golf);
  await page.selectOption('select[name="fuel_type"]', 'Diesel');
  await page.fill('input[name="station_name"]', 'Corner <Station>');
  await page.fill('input[name="amount"]', '66.7');
  await page.fill('input[name="price_per_liter"]', '1.5');
  await page.fill('input[name="trip_length"]', '100');
  await page.fill('textarea[name="notes"]', 'typed & kept');
  await Promise.all([page.waitForNavigation(), page.click('button[type="submit"].ms-auto')]);

  assert.equal(new URL(page.url()).pathname, '/add');
  const alert = page.locator('.alert.alert-danger');
  assert.equal(
    (await alert.innerText()).trim(),
    'Fuel consumption 66.7 L/100km seems unrealistic. Please check trip length and amount',
  );
  assert.equal(await page.inputValue('input[name="date"]'), '2024-03-01');
  assert.equal(await page.inputValue('select[name="vehicle_id"]'), golf);
  assert.equal(await page.inputValue('select[name="fuel_type"]'), 'Diesel');
  assert.equal(await page.inputValue('input[name="station_name"]'), 'Corner <Station>');
  assert.equal(await page.inputValue('input[name="amount"]'), '66.70');
  assert.equal(await page.inputValue('input[name="trip_length"]'), '100.0');
  assert.equal(await page.inputValue('textarea[name="notes"]'), 'typed & kept');
  await page.screenshot({ path: path.join(artifactsDir(), 'refused-stop.png'), fullPage: true });

  // The alert closes in the browser; the corrected form is stored.
  await alert.locator('.btn-close').click();
  assert.equal(await page.locator('.alert').count(), 0);
  await page.fill('input[name="trip_length"]', '600');
  await Promise.all([page.waitForNavigation(), page.click('button[type="submit"].ms-auto')]);
  assert.equal(new URL(page.url()).pathname, '/dashboard');
  assert.equal((await page.locator('.alert.alert-success').innerText()).trim(), 'Fuel stop added successfully');
  assert.match(await page.textContent('table tbody'), /Corner <Station>/);
  assert.deepEqual(app.errors, []);
  await page.close();
});
