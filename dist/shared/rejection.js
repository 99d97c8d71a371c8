// What a failed call shows: command errors are texts; any other value its message, else its JSON.
function rejectionText(e) {
  if (typeof e === 'string') return e;
  if (e && e.message !== undefined) return String(e.message);
  var json;
  try { json = JSON.stringify(e); } catch (x) { json = undefined; }
  return json === undefined ? String(e) : json;
}
