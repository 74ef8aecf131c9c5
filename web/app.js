// The page of the HTTP API: it reads the same routes a script would, so what
// it shows is what the API answers. No framework, no build step.
'use strict';

const kTokenKey = 'orvane.token';
const kWindowSeconds = 30;
const kValuesEveryMs = 250;
const kStatusEveryMs = 1000;
const kTimeQualities = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15];

const $ = (id) => document.getElementById(id);

const state = {
  first: 0,          // the process's first stream
  count: 0,          // its streams
  pageFirst: null,   // the first stream of the table's page
  stream: null,      // the chosen stream
  pmu: 0,            // index of the chosen PMU
  phasor: 0,         // index of the chosen phasor
  lastTime: null,    // time stamp of the newest point plotted
  waitingForToken: false,
};

// --- requests --------------------------------------------------------------

class NeedsToken extends Error {}

// GET or POST one route; resolves to the JSON answer, whatever its status,
// except 401, which asks for the token and stops the polling until given.
async function api(path, body) {
  const headers = {};
  const token = sessionStorage.getItem(kTokenKey);
  if (token) {
    headers['Authorization'] = 'Bearer ' + token;
  }
  const init = {headers, cache: 'no-store'};
  if (body !== undefined) {
    init.method = 'POST';
    headers['Content-Type'] = 'application/json';
    init.body = typeof body === 'string' ? body : JSON.stringify(body);
  }
  const response = await fetch(path, init);
  if (response.status === 401) {
    askForToken(token ? 'The token was refused; enter it again.' : null);
    throw new NeedsToken();
  }
  let json;
  try {
    json = await response.json();
  } catch (e) {
    json = {ok: false, error: 'HTTP ' + response.status + ' without a JSON answer'};
  }
  json.httpStatus = response.status;
  return json;
}

function askForToken(message) {
  state.waitingForToken = true;
  $('token-box').hidden = false;
  setLink(message || 'This server needs a bearer token.', true);
  $('token').focus();
}

function setLink(text, bad) {
  const link = $('link');
  link.textContent = text;
  link.classList.toggle('bad', Boolean(bad));
}

// --- the summary and the table ---------------------------------------------

function formatCount(n) {
  return n === undefined || n === null ? '–' : Number(n).toLocaleString('en-US');
}

// A process of one stream answers `status` with that stream; a fleet with
// its figures.
function summaryOf(answer) {
  if (answer.figures) {
    const f = answer.figures;
    return {first: f.first_stream, count: f.streams, pdcs: f.pdcs, frames: f.frames,
            late: f.late, bytes: f.bytes, dropped: f.dropped};
  }
  const s = answer.status;
  let bytes = 0;
  let dropped = 0;
  for (const pdc of s.pdcs) {
    bytes += pdc.bytes;
    dropped += pdc.dropped;
  }
  return {first: s.stream, count: 1, pdcs: s.pdcs.length, frames: s.frames, late: s.late,
          bytes, dropped};
}

async function refreshSummary() {
  const answer = await api('/api/v1/status');
  if (!answer.ok) {
    throw new Error(answer.error);
  }
  const sum = summaryOf(answer);
  state.first = sum.first;
  state.count = sum.count;
  $('sum-streams').textContent = formatCount(sum.count);
  $('sum-pdcs').textContent = formatCount(sum.pdcs);
  $('sum-frames').textContent = formatCount(sum.frames);
  $('sum-late').textContent = sum.late === undefined ? 'not counted' : formatCount(sum.late);
  $('sum-bytes').textContent = formatCount(sum.bytes);
  $('sum-dropped').textContent = formatCount(sum.dropped);
  if (state.pageFirst === null) {
    state.pageFirst = state.first;
    $('page-first').value = state.first;
  }
  if (state.stream === null) {
    chooseStream(state.first);
  }
}

function pageSize() {
  return Number($('page-size').value);
}

function pageStreams() {
  const last = state.first + state.count;
  const from = Math.max(state.first, Math.min(state.pageFirst, last - 1));
  const to = Math.min(last, from + pageSize());
  const streams = [];
  for (let k = from; k < to; ++k) {
    streams.push(k);
  }
  return streams;
}

// Sets one cell's text and class, touching the page only where they change.
function setCell(row, i, text, className) {
  const td = row.cells[i];
  const value = String(text);
  if (td.textContent !== value) {
    td.textContent = value;
  }
  if (td.className !== (className || '')) {
    td.className = className || '';
  }
}

const kColumns = 8;

// The rows of the page's streams, kept from one refresh to the next while the
// page shows the same streams, so that a row stays put under the pointer.
function rowsFor(streams) {
  const body = $('streams').tBodies[0];
  const same = body.rows.length === streams.length &&
               streams.every((k, i) => Number(body.rows[i].dataset.stream) === k);
  if (!same) {
    body.replaceChildren();
    for (const k of streams) {
      const row = body.insertRow();
      row.dataset.stream = k;
      for (let i = 0; i < kColumns; ++i) {
        row.insertCell();
      }
      row.addEventListener('click', () => chooseStream(k));
    }
  }
  return Array.from(body.rows);
}

function pdcList(pdcs) {
  if (pdcs.length === 0) {
    return 'none';
  }
  return pdcs.map((p) => p.peer + ' (' + (p.data ? 'on' : 'off') + ', ' + formatCount(p.frames) +
                         ', ' + formatCount(p.dropped) + ')').join('; ');
}

// One request per stream of the page, never one per stream of the process.
async function refreshTable() {
  const streams = pageStreams();
  const answers = await Promise.all(streams.map((k) => api('/api/v1/streams/' + k + '/status')));
  const rows = rowsFor(streams);
  answers.forEach((answer, i) => {
    const row = rows[i];
    row.classList.toggle('chosen', streams[i] === state.stream);
    if (!answer.ok) {
      setCell(row, 0, streams[i]);
      setCell(row, 1, answer.error, 'bad');
      for (let c = 2; c < kColumns; ++c) {
        setCell(row, c, '');
      }
      return;
    }
    const s = answer.status;
    setCell(row, 0, s.stream);
    setCell(row, 1, s.port);
    setCell(row, 2, s.idcode);
    setCell(row, 3, s.data ? 'on' : 'held', s.data ? '' : 'bad');
    setCell(row, 4, formatCount(s.frames), 'num');
    setCell(row, 5, s.late === undefined ? '–' : formatCount(s.late), 'num');
    setCell(row, 6, s.time_quality, 'num');
    setCell(row, 7, pdcList(s.pdcs), 'pdcs');
  });
  if (streams.length > 0) {
    $('page-range').textContent = 'streams ' + streams[0] + ' to ' + streams[streams.length - 1] +
                                  ' of ' + state.first + ' to ' + (state.first + state.count - 1);
  }
}

function movePage(by) {
  const last = state.first + state.count - 1;
  state.pageFirst = Math.max(state.first, Math.min(last, state.pageFirst + by));
  $('page-first').value = state.pageFirst;
  refreshTable().catch(showFailure);
}

// --- the plot --------------------------------------------------------------

let chart = null;

function makeChart() {
  const axis = (position, title, color, grid) => ({
    type: 'linear', position, title: {display: true, text: title, color},
    ticks: {color}, grid: {drawOnChartArea: grid},
  });
  chart = new Chart($('plot'), {
    type: 'line',
    data: {datasets: [
      {label: 'FREQ (Hz)', data: [], yAxisID: 'freq', borderColor: '#1565c0',
       backgroundColor: '#1565c0'},
      {label: 'magnitude', data: [], yAxisID: 'mag', borderColor: '#c62828',
       backgroundColor: '#c62828'},
      {label: 'angle (deg)', data: [], yAxisID: 'angle', borderColor: '#2e7d32',
       backgroundColor: '#2e7d32', borderDash: [4, 3]},
    ]},
    options: {
      animation: false, parsing: false, normalized: true, maintainAspectRatio: false,
      elements: {point: {radius: 0}, line: {borderWidth: 1.5}},
      interaction: {mode: 'nearest', axis: 'x', intersect: false},
      scales: {
        x: {type: 'linear', title: {display: true, text: 'seconds before the newest frame'},
            // Every 5 s counted back from the newest frame, not at round clock times.
            afterBuildTicks: (scale) => {
              scale.ticks = [];
              for (let back = kWindowSeconds; back >= 0; back -= 5) {
                scale.ticks.push({value: scale.max - back});
              }
            },
            ticks: {callback: function(v) { return (v - this.max).toFixed(0); }}},
        freq: axis('left', 'FREQ (Hz)', '#1565c0', true),
        mag: axis('right', 'magnitude', '#c62828', false),
        angle: axis('right', 'angle (deg)', '#2e7d32', false),
      },
      plugins: {legend: {position: 'top'}},
    },
  });
}

function clearPlot() {
  for (const dataset of chart.data.datasets) {
    dataset.data = [];
  }
  state.lastTime = null;
  chart.update();
  $('plot-points').textContent = '0';
}

function fillSelect(select, labels, keep) {
  const same = select.options.length === labels.length &&
               labels.every((l, i) => select.options[i].textContent === l);
  if (same) {
    return;
  }
  select.replaceChildren(...labels.map((label, i) => new Option(label, i)));
  const index = Number(keep) || 0;
  select.value = index < labels.length ? index : 0;
}

async function pollValues() {
  if (state.stream === null) {
    return;
  }
  const stream = state.stream;
  const answer = await api('/api/v1/streams/' + stream + '/values');
  if (stream !== state.stream) {
    return;
  }
  if (!answer.ok) {
    $('plot-readout').textContent = answer.error;
    return;
  }
  const v = answer.values;
  fillSelect($('pmu'), v.pmus.map((p) => p.station), state.pmu);
  fillSelect($('flag-pmu'), v.pmus.map((p, i) => (i + 1) + ' ' + p.station), $('flag-pmu').value);
  state.pmu = Number($('pmu').value);
  const pmu = v.pmus[state.pmu];
  fillSelect($('phasor'), pmu.phasors.map((p) => p.name), state.phasor);
  state.phasor = Number($('phasor').value);
  const phasor = pmu.phasors[state.phasor];
  if (state.lastTime !== null && v.time <= state.lastTime) {
    return;  // no newer frame since the last look (data held, or a slow rate)
  }
  if (state.lastTime !== null && v.time < state.lastTime - kWindowSeconds) {
    clearPlot();
  }
  state.lastTime = v.time;
  const [freq, mag, angle] = chart.data.datasets;
  freq.data.push({x: v.time, y: pmu.freq});
  if (phasor) {
    mag.data.push({x: v.time, y: phasor.magnitude});
    angle.data.push({x: v.time, y: phasor.angle});
  }
  for (const dataset of chart.data.datasets) {
    while (dataset.data.length > 0 && dataset.data[0].x < v.time - kWindowSeconds) {
      dataset.data.shift();
    }
  }
  chart.options.scales.x.min = v.time - kWindowSeconds;
  chart.options.scales.x.max = v.time;
  chart.update('none');
  $('plot-points').textContent = freq.data.length;
  $('plot-readout').textContent =
      'FREQ ' + pmu.freq.toFixed(4) + ' Hz' +
      (phasor ? ', ' + phasor.name + ' ' + phasor.magnitude.toFixed(2) + ' at ' +
                    phasor.angle.toFixed(2) + '°' : '') +
      ', STAT 0x' + pmu.stat.toString(16).toUpperCase().padStart(4, '0');
}

function chooseStream(k) {
  if (!Number.isInteger(k)) {
    return;
  }
  state.stream = k;
  $('stream').value = k;
  $('chosen').textContent = k;
  for (const row of $('streams').tBodies[0].rows) {
    row.classList.toggle('chosen', Number(row.dataset.stream) === k);
  }
  clearPlot();
  // The STAT control lists the stream's PMUs before any frame has gone out.
  api('/api/v1/streams/' + k + '/status').then((answer) => {
    if (answer.ok && k === state.stream) {
      fillSelect($('flag-pmu'), answer.status.pmus.map((p, i) => (i + 1) + ' ' + p.station),
                 $('flag-pmu').value);
    }
  }).catch(showFailure);
}

// --- the controls ----------------------------------------------------------

function showAnswer(answer) {
  const out = $('answer');
  out.classList.toggle('bad', !answer.ok);
  out.textContent = answer.ok ? 'ok ' + answer.answer
                              : 'error (HTTP ' + answer.httpStatus + '): ' + answer.error;
}

async function command(word, body) {
  if (state.stream === null) {
    return;
  }
  try {
    showAnswer(await api('/api/v1/streams/' + state.stream + '/' + word, body));
  } catch (e) {
    if (!(e instanceof NeedsToken)) {
      showAnswer({ok: false, httpStatus: '–', error: String(e.message || e)});
    }
  }
}

function wireControls() {
  $('data-on').addEventListener('click', () => command('data', {on: true}));
  $('data-off').addEventListener('click', () => command('data', {on: false}));
  const flag = (on) => command('flag', {pmu: Number($('flag-pmu').value) + 1,
                                        flag: $('flag').value, on});
  $('flag-on').addEventListener('click', () => flag(true));
  $('flag-off').addEventListener('click', () => flag(false));
  $('time-quality').replaceChildren(...kTimeQualities.map((c) => new Option(String(c), c)));
  $('time-quality-set').addEventListener(
      'click', () => command('time-quality', {code: Number($('time-quality').value)}));
  // The box goes to the server as typed: the API names what is wrong with it.
  $('event-fire').addEventListener('click', () => command('event', $('event').value));

  $('stream').addEventListener('change', () => chooseStream(Number($('stream').value)));
  $('pmu').addEventListener('change', () => {
    state.pmu = Number($('pmu').value);
    state.phasor = 0;
    clearPlot();
  });
  $('phasor').addEventListener('change', () => {
    state.phasor = Number($('phasor').value);
    clearPlot();
  });
  $('page-prev').addEventListener('click', () => movePage(-pageSize()));
  $('page-next').addEventListener('click', () => movePage(pageSize()));
  $('page-first').addEventListener('change', () => movePage(Number($('page-first').value) -
                                                            state.pageFirst));
  $('page-size').addEventListener('change', () => movePage(0));
  $('token-form').addEventListener('submit', (event) => {
    event.preventDefault();
    const token = $('token').value.trim();
    if (token) {
      sessionStorage.setItem(kTokenKey, token);
      $('token').value = '';
      $('token-box').hidden = true;
      state.waitingForToken = false;
      setLink('connecting…');
    }
  });
}

// --- the loops -------------------------------------------------------------

function showFailure(e) {
  if (!(e instanceof NeedsToken)) {
    setLink('The server does not answer: ' + (e.message || e), true);
  }
}

// Runs step every `every` ms, one at a time, skipped while the token is asked for.
function every(ms, step) {
  const run = async () => {
    if (!state.waitingForToken) {
      try {
        await step();
      } catch (e) {
        showFailure(e);
      }
    }
    setTimeout(run, ms);
  };
  run();
}

wireControls();
makeChart();
every(kStatusEveryMs, async () => {
  await refreshSummary();
  await refreshTable();
  setLink('live, ' + location.host);
});
every(kValuesEveryMs, pollValues);
