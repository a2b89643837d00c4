// The browser script of the fuel-stop forms: currency labels, fuel type from
// the chosen vehicle, live totals, and the nearby-station search.
#include <string>
#include <string_view>
#include <vector>

#include "internal/common/json_writer.h"
#include "internal/views/pages/fuel_stop_form.h"

namespace pages {
namespace {

// Names this script apart from the dashboard's. The body below waits for DOMContentLoaded before
// it looks up the form controls, and checks that each one exists before using it. Typing an amount
// or price rewrites the total, and typing a total rewrites the price if the amount is above zero:
// 40 L at 1.599 gives 63.96, and a total of 60 then gives 1.500. The two handlers cannot set each
// other off, because assigning to an input's value fires no input event.
constexpr std::string_view kScriptName = "fuelStopScript";

// Everything the stations list shows comes from a third-party service, so
// its values only ever reach the page through textContent.
constexpr std::string_view kScriptBody = R"JS(
  var overpassEndpoint = 'https://overpass-api.de/api/interpreter';
  var searchRadiusMeters = 5000;
  var requestTimeoutMs = 30000;

  document.addEventListener('DOMContentLoaded', function () {
    var currencySelect = document.querySelector('select[name="currency"]');
    var vehicleSelect = document.querySelector('select[name="vehicle_id"]');
    var fuelTypeSelect = document.querySelector('select[name="fuel_type"]');
    var litersInput = document.querySelector('input[name="amount"]');
    var priceInput = document.querySelector('input[name="price_per_liter"]');
    var totalInput = document.querySelector('input[name="total_cost"]');
    var priceCurrency = document.getElementById('price-currency');
    var totalCurrency = document.getElementById('total-currency');

    if (currencySelect) {
      currencySelect.addEventListener('change', function () {
        if (priceCurrency) priceCurrency.textContent = currencySelect.value;
        if (totalCurrency) totalCurrency.textContent = currencySelect.value;
      });
    }

    if (vehicleSelect && fuelTypeSelect) {
      vehicleSelect.addEventListener('change', function () {
        var vehicleId = vehicleSelect.value;
        if (vehicleId === '') {
          fuelTypeSelect.value = '';
          return;
        }
        fetch('/api/vehicles/' + encodeURIComponent(vehicleId))
          .then(function (response) {
            if (!response.ok) {
              console.warn('Failed to fetch vehicle information');
              return;
            }
            return response.json().then(function (vehicle) {
              if (vehicle && typeof vehicle.fuel_type === 'string' && vehicle.fuel_type !== '') {
                fuelTypeSelect.value = vehicle.fuel_type;
              }
            });
          })
          .catch(function (error) {
            console.error('Error fetching vehicle information:', error);
          });
      });
    }

    function readNumber(input) {
      var value = parseFloat(input.value);
      return isNaN(value) ? 0 : value;
    }

    function calculateTotal() {
      if (!litersInput || !priceInput || !totalInput) return;
      totalInput.value = (readNumber(litersInput) * readNumber(priceInput)).toFixed(2);
    }

    if (litersInput) litersInput.addEventListener('input', calculateTotal);
    if (priceInput) priceInput.addEventListener('input', calculateTotal);

    if (totalInput && litersInput) {
      totalInput.addEventListener('input', function () {
        var total = readNumber(totalInput);
        var liters = readNumber(litersInput);
        if (liters > 0 && priceInput) {
          priceInput.value = (total / liters).toFixed(3);
        }
      });
    }
  });

  function resultArea() {
    return document.getElementById('stationSearchResults');
  }

  function stationModalElement() {
    return document.getElementById('stationSearchModal');
  }

  function spinnerBlock(spinnerText, mainText, hint) {
    var html = '<div class="text-center"><div class="spinner-border" role="status">' +
        '<span class="visually-hidden">' + spinnerText + '</span></div>' +
        '<p class="mt-2">' + mainText + '</p>';
    if (hint) html += '<small class="text-muted">' + hint + '</small>';
    return html + '</div>';
  }

  function showSpinner(spinnerText, mainText, hint) {
    var area = resultArea();
    if (area) area.innerHTML = spinnerBlock(spinnerText, mainText, hint);
  }

  function isSecureContext() {
    var host = window.location.hostname;
    return window.location.protocol === 'https:' || host === 'localhost' || host === '127.0.0.1';
  }

  function debugLocationInfo() {
    console.log('Station search: protocol ' + window.location.protocol +
        ', host ' + window.location.hostname);
    console.log('Station search: secure context ' + isSecureContext());
    console.log('Station search: geolocation available ' + ('geolocation' in navigator));
    console.log('Station search: permissions available ' + ('permissions' in navigator));
    if ('permissions' in navigator && navigator.permissions.query) {
      navigator.permissions.query({ name: 'geolocation' }).then(function (status) {
        console.log('Station search: geolocation permission ' + status.state);
      }).catch(function (error) {
        console.log('Station search: geolocation permission unknown', error);
      });
    }
  }

  function showStationModal() {
    var element = stationModalElement();
    if (!element || typeof bootstrap === 'undefined') return;
    var modal = bootstrap.Modal.getOrCreateInstance
        ? bootstrap.Modal.getOrCreateInstance(element)
        : new bootstrap.Modal(element);
    modal.show();
  }

  function hideStationModal() {
    var element = stationModalElement();
    if (!element || typeof bootstrap === 'undefined') return;
    var modal = bootstrap.Modal.getInstance(element);
    if (modal) modal.hide();
  }

  function showToast(text) {
    var toast = document.createElement('div');
    toast.className = 'toast align-items-center text-white bg-success border-0';
    toast.setAttribute('role', 'alert');
    toast.setAttribute('aria-live', 'assertive');
    toast.setAttribute('aria-atomic', 'true');
    var row = document.createElement('div');
    row.className = 'd-flex';
    var body = document.createElement('div');
    body.className = 'toast-body';
    body.textContent = text;
    var close = document.createElement('button');
    close.type = 'button';
    close.className = 'btn-close btn-close-white me-2 m-auto';
    close.setAttribute('data-bs-dismiss', 'toast');
    row.appendChild(body);
    row.appendChild(close);
    toast.appendChild(row);
    document.body.appendChild(toast);
    toast.addEventListener('hidden.bs.toast', function () {
      toast.remove();
    });
    if (typeof bootstrap !== 'undefined') new bootstrap.Toast(toast).show();
  }

  function setFormField(name, value) {
    var input = document.querySelector('input[name="' + name + '"]');
    if (input) input.value = value;
  }

  function showStationSearchError(message, showRetryOption) {
    var area = resultArea();
    if (!area) return;
    var alert = document.createElement('div');
    alert.className = 'alert alert-warning';
    alert.setAttribute('role', 'alert');
    alert.textContent = message;
    var actions = document.createElement('div');
    actions.className = 'mt-3';
    if (showRetryOption === true) {
      var retry = document.createElement('button');
      retry.type = 'button';
      retry.className = 'btn btn-outline-secondary me-2';
      retry.setAttribute('onclick', 'findNearbyStations()');
      retry.textContent = 'Try Again';
      actions.appendChild(retry);
    }
    var manual = document.createElement('button');
    manual.type = 'button';
    manual.className = 'btn btn-outline-primary';
    manual.setAttribute('onclick', 'showManualEntry()');
    manual.textContent = 'Enter Station Details Manually';
    actions.appendChild(manual);
    area.replaceChildren(alert, actions);
  }

  var firstAttempt = { enableHighAccuracy: true, timeout: 15000, maximumAge: 300000 };
  var secondAttempt = { enableHighAccuracy: false, timeout: 30000, maximumAge: 600000 };

  function findNearbyStations() {
    debugLocationInfo();
    showStationModal();
    if (!isSecureContext()) {
      showStationSearchError(
          'Geolocation requires HTTPS. Please access this page via HTTPS or use manual entry.');
      return;
    }
    showSpinner('Searching...', 'Finding nearby fuel stations...');
    if (!navigator.geolocation) {
      showStationSearchError(
          'Geolocation is not supported by this browser. Please enter station details manually.');
      return;
    }
    showSpinner('Getting location...', 'Requesting your location...',
        'Please allow location access when prompted');
    navigator.geolocation.getCurrentPosition(function (position) {
      searchNearbyStations(position.coords.latitude, position.coords.longitude);
    }, function (error) {
      var prefix = 'Unable to get your location. ';
      switch (error.code) {
        case error.PERMISSION_DENIED:
          showStationSearchError(prefix + 'Location access was denied. Please enable location ' +
              'services, refresh the page, and try again.');
          break;
        case error.POSITION_UNAVAILABLE:
          showStationSearchError(prefix + 'Location information is unavailable. Please check ' +
              'your GPS settings or try again.', true);
          break;
        case error.TIMEOUT:
          tryLowAccuracyLocation();
          break;
        default:
          showStationSearchError(prefix + 'An unknown error occurred while retrieving location.',
              true);
      }
    }, firstAttempt);
  }

  function tryLowAccuracyLocation() {
    showSpinner('Trying low accuracy...', 'Trying with lower accuracy...');
    navigator.geolocation.getCurrentPosition(function (position) {
      searchNearbyStations(position.coords.latitude, position.coords.longitude);
    }, function () {
      showStationSearchError('Unable to get your location even with low accuracy. Please enter ' +
          'station details manually or try again later.');
    }, secondAttempt);
  }

  function overpassQuery(lat, lon) {
    var area = '(around:' + searchRadiusMeters + ',' + lat + ',' + lon + ');';
    return [
      '[out:json][timeout:30];',
      '(',
      'node["amenity"="fuel"]' + area,
      'way["amenity"="fuel"]' + area,
      'relation["amenity"="fuel"]' + area,
      ');',
      'out center meta;'
    ].join('\n');
  }

  function searchNearbyStations(lat, lon) {
    showSpinner('Searching...', 'Searching for nearby fuel stations...',
        'This may take a few seconds');
    var controller = new AbortController();
    var timedOut = false;
    var timer = setTimeout(function () {
      timedOut = true;
      controller.abort();
    }, requestTimeoutMs);
    fetch(overpassEndpoint, {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: 'data=' + encodeURIComponent(overpassQuery(lat, lon)),
      signal: controller.signal
    }).then(function (response) {
      clearTimeout(timer);
      if (!response.ok) throw new Error('HTTP error! status: ' + response.status);
      return response.json();
    }).then(function (data) {
      if (data && typeof data.remark === 'string' && data.remark.indexOf('timeout') !== -1) {
        throw new Error('Overpass server timeout: ' + data.remark);
      }
      if (data && Array.isArray(data.elements) && data.elements.length > 0) {
        displayStationResults(data.elements, lat, lon);
      } else {
        showStationSearchError('No fuel stations found within 5km of your location. Try ' +
            'searching manually or check a different area.');
      }
    }).catch(function (error) {
      clearTimeout(timer);
      console.error('Error searching for fuel stations:', error);
      var text = String(error && error.message);
      var detail = 'Please try again or enter station details manually.';
      if (timedOut || (error && error.name === 'AbortError')) {
        detail = 'The search timed out. Please try again or enter station details manually.';
      } else if (text.indexOf('HTTP error') !== -1) {
        detail = 'The map service is temporarily unavailable. Please try again later.';
      } else if (text.indexOf('Failed to fetch') !== -1) {
        detail = 'Network error. Please check your internet connection and try again.';
      }
      showStationSearchError('Error searching for fuel stations. ' + detail);
    });
  }

  function calculateDistance(lat1, lon1, lat2, lon2) {
    var toRad = Math.PI / 180;
    var dLat = (lat2 - lat1) * toRad;
    var dLon = (lon2 - lon1) * toRad;
    var a = Math.sin(dLat / 2) * Math.sin(dLat / 2) +
        Math.cos(lat1 * toRad) * Math.cos(lat2 * toRad) *
        Math.sin(dLon / 2) * Math.sin(dLon / 2);
    var c = 2 * Math.atan2(Math.sqrt(a), Math.sqrt(1 - a));
    return 6371 * c;
  }

  function tagOf(tags, key) {
    var value = tags[key];
    return typeof value === 'string' && value !== '' ? value : '';
  }

  function stationCard(station) {
    var card = document.createElement('div');
    card.className = 'card mb-2 station-result';
    card.setAttribute('style', 'cursor: pointer;');
    var body = document.createElement('div');
    body.className = 'card-body';
    var row = document.createElement('div');
    row.className = 'd-flex justify-content-between align-items-start';
    var text = document.createElement('div');
    var title = document.createElement('h6');
    title.className = 'card-title mb-1';
    title.textContent = station.displayName;
    var address = document.createElement('p');
    address.className = 'card-text text-muted mb-0';
    address.textContent = station.address;
    text.appendChild(title);
    text.appendChild(address);
    var side = document.createElement('div');
    side.className = 'text-end';
    var badge = document.createElement('span');
    badge.className = 'badge bg-primary';
    badge.textContent = station.distance.toFixed(1) + ' km';
    side.appendChild(badge);
    row.appendChild(text);
    row.appendChild(side);
    body.appendChild(row);
    card.appendChild(body);
    card.addEventListener('click', function () {
      selectStation(station.displayName, station.address, station.lat, station.lon);
    });
    return card;
  }

  function displayStationResults(elements, userLat, userLon) {
    var stations = [];
    elements.forEach(function (element) {
      if (!element) return;
      var center = element.center || {};
      var lat = element.lat || center.lat;
      var lon = element.lon || center.lon;
      if (!lat || !lon) return;
      var tags = element.tags || {};
      var name = tagOf(tags, 'name') || tagOf(tags, 'brand') || 'Unknown Station';
      var address = ['addr:street', 'addr:housenumber', 'addr:city', 'addr:postcode']
          .map(function (key) { return tagOf(tags, key); })
          .filter(function (part) { return part !== ''; })
          .join(' ');
      stations.push({
        displayName: tagOf(tags, 'brand') || tagOf(tags, 'operator') || name,
        address: address,
        lat: lat,
        lon: lon,
        distance: calculateDistance(userLat, userLon, lat, lon)
      });
    });
    stations.sort(function (a, b) { return a.distance - b.distance; });
    var area = resultArea();
    if (!area) return;
    if (stations.length === 0) {
      var none = document.createElement('div');
      none.className = 'text-center text-muted';
      none.textContent = 'No fuel stations found nearby.';
      area.replaceChildren(none);
      return;
    }
    area.replaceChildren.apply(area, stations.map(stationCard));
  }

  var brandOptions = ['Shell', 'TOTAL', 'Aral', 'Esso', 'BP', 'AGIP', 'OMV', 'JET', 'Other'];

  function showManualEntry() {
    var area = resultArea();
    if (!area) return;
    var options = '<option value="">Select brand...</option>' + brandOptions.map(function (b) {
      return '<option value="' + b + '">' + b + '</option>';
    }).join('');
    area.innerHTML =
        '<div class="alert alert-info" role="alert"><h6>Manual Entry</h6>' +
        '<p>Enter the station details manually:</p></div>' +
        '<form onsubmit="return selectManualStation(event)">' +
        '<div class="row">' +
        '<div class="col-md-6"><div class="mb-3">' +
        '<label class="form-label">Station Name</label>' +
        '<input type="text" class="form-control" id="manual-station-name" ' +
        'placeholder="e.g., Shell, TOTAL, Aral" required></div></div>' +
        '<div class="col-md-6"><div class="mb-3">' +
        '<label class="form-label">Brand (optional)</label>' +
        '<select class="form-select" id="manual-station-brand">' + options + '</select>' +
        '</div></div></div>' +
        '<div class="mb-3"><label class="form-label">Address</label>' +
        '<input type="text" class="form-control" id="manual-station-address" ' +
        'placeholder="Street, City, Country" required></div>' +
        '<div class="d-flex justify-content-between">' +
        '<button type="button" class="btn btn-secondary" onclick="findNearbyStations()">' +
        'Back to Search</button>' +
        '<button type="submit" class="btn btn-primary">Use This Station</button>' +
        '</div></form>';
  }

  function selectManualStation(event) {
    if (event && event.preventDefault) event.preventDefault();
    var nameInput = document.getElementById('manual-station-name');
    var brandInput = document.getElementById('manual-station-brand');
    var addressInput = document.getElementById('manual-station-address');
    var name = nameInput ? nameInput.value : '';
    var brand = brandInput ? brandInput.value : '';
    var address = addressInput ? addressInput.value : '';
    var finalName = brand !== '' && brand !== 'Other' ? brand : name;
    setFormField('station_name', finalName);
    setFormField('location', address);
    hideStationModal();
    showToast('Station entered manually: ' + finalName);
    return false;
  }

  function selectStation(name, address, lat, lon) {
    setFormField('station_name', name);
    setFormField('location', address);
    hideStationModal();
    showToast('Station selected: ' + name);
  }

  window.findNearbyStations = findNearbyStations;
  window.showManualEntry = showManualEntry;
  window.selectManualStation = selectManualStation;
  window.selectStation = selectStation;
)JS";

// Writes the vehicles as one JSON array, in list order, each through the model's own WriteJSON. An
// empty list skips the loop and leaves just the opening and closing of the array. The result is a
// string of its own, with no tie to the list it was made from.
std::string VehiclesJSON(const std::vector<models::Vehicle>& vehicles) {
  common::JsonWriter w;
  w.BeginArray();
  for (const models::Vehicle& v : vehicles) models::WriteJSON(w, v);
  w.EndArray();
  // Finish is called on the moved writer and so uses it up; write nothing more to `w` after this.
  auto json = std::move(w).Finish();
  // If the writer reports a failure, the script gets an empty array instead, so the page still
  // renders and the argument is an array either way.
  return json ? *json : std::string("[]");
}

}  // namespace

// The list is read during this call, so the returned script does not depend on it afterwards,
// unlike the form page, which keeps a pointer. In the browser, choosing a vehicle asks
// /api/vehicles/ for its fuel type; a failed request or an empty type leaves the current choice,
// while choosing no vehicle clears it. Functions named in onclick and onsubmit attributes, in the
// form page and in markup the script builds, have to be assigned to window at the end of the body,
// or those attributes will not find them.
components::PageScript FuelStopScript(const std::vector<models::Vehicle>& vehicles) {
  // The name list and the value list hold one entry each, so a new script argument needs an entry
  // in both. The station search in the body opens the modal first, so that its errors have a place
  // to show. It then checks for HTTPS or localhost, asks for the position, and on a timeout asks
  // once more with low accuracy. Ways and relations have no position of their own, which is why
  // the query asks for centres. The catch step picks its message by the text "HTTP error", so the
  // wording thrown there must stay in step with it.
  return components::NewPageScript(kScriptName, {"vehicles"}, kScriptBody,
                                   {VehiclesJSON(vehicles)});
}

}  // namespace pages
