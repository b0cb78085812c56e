// The guard's address table: each page reports where it is, clears the bounce record and goes
// to the next address of the plan (kept in session storage, which the guard leaves alone).
const PLAN = [
  "/", "/index.html", "/index.htm", "/home", "/Home", "/?next=r", "/app/other", "/app/other",
  "/app/tembrilx", "/app/tembril/sub", "/?ticket=1", "/app/tembril/", "https://www.velunor.io/",
];
function arrived(page) {
  const raw = sessionStorage.getItem("t.i");
  const i = raw === null ? -1 : Number(raw);
  report({ page, i, href: location.href, referrer: document.referrer }).then(() => {
    if (i + 1 >= PLAN.length) return;
    sessionStorage.setItem("t.i", String(i + 1));
    sessionStorage.removeItem("velunor.scope.bounce");
    location.href = PLAN[i + 1];
  });
}
