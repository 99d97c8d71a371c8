// The busy state of a status line while a command that can take seconds runs: its text, then
// the seconds it has taken so far, until the command's own reply ends it. The reply of an
// earlier command that comes meanwhile does not end a later one's state: its outcome shows
// above the later busy text, which goes on. `show(text, cls)` writes the line, `read()` gives
// what it shows, so that the count never draws over a message written since.
function makeBusyLine(show, read) {
  var current = null;
  return {
    start: function (busyText) {
      // The seconds are counted by the line's own timer, one a tick.
      var state = { seconds: 0, before: '', drawn: '' };
      state.draw = function () {
        state.drawn = (state.before ? state.before + '\n' : '') + busyText +
          (state.seconds >= 2 ? '（已用 ' + state.seconds + ' 秒）' : '');
        show(state.drawn, 'busy');
      };
      current = state;
      state.draw();
      var timer = setInterval(function () {
        state.seconds += 1;
        if (current === state && read() === state.drawn) state.draw();
      }, 1000);
      return {
        end: function (outcome, cls) {
          clearInterval(timer);
          if (current !== state && current && read() === current.drawn) {
            current.before = outcome;
            current.draw();
            return;
          }
          if (current === state) current = null;
          show(outcome, cls);
        },
      };
    },
  };
}
