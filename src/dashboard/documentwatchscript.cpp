#include "dashboard/documentwatchscript.h"

namespace zentrova {

namespace {

// The page's own world never sees this name: it lives in the program's world.
const QString WatchName = QStringLiteral("zentrovaDocumentWatch");

} // namespace

// What may change the condition: the document's content and attributes (a badge hidden, a form
// replaced), the user's actions and the form's own events, and the end of one of the page's
// requests, after which its script often resets a form by property (which changes no attribute):
// the condition is then evaluated again shortly after, and once more a little later.
QString documentWatchScript(const QString &condition, const QString &secret)
{
    return QStringLiteral(R"js((function(){
var name="%1",secret="%2";
if(window[name])window[name].stop();
var stopped=false,soon=0,later=0,latest=0;
var events=["reset","change","input","submit","click","keyup"];
function holds(){return !!(%3);}
function check(){if(!stopped&&!holds()){stop();console.debug(secret);}}
function checkSoon(){if(!soon)soon=setTimeout(function(){soon=0;check();},0);}
function checkAgainLater(){checkSoon();
if(!later)later=setTimeout(function(){later=0;check();},100);
if(!latest)latest=setTimeout(function(){latest=0;check();},500);}
var mutations=new MutationObserver(checkSoon);
mutations.observe(document,{attributes:true,childList:true,subtree:true});
var requests=null;
try{requests=new PerformanceObserver(checkAgainLater);requests.observe({type:"resource"});}catch(e){}
events.forEach(function(type){document.addEventListener(type,checkAgainLater,true);});
function stop(){stopped=true;mutations.disconnect();if(requests)requests.disconnect();
events.forEach(function(type){document.removeEventListener(type,checkAgainLater,true);});
clearTimeout(soon);clearTimeout(later);clearTimeout(latest);
if(window[name]&&window[name].stop===stop)window[name]=null;}
window[name]={stop:stop};
check();
return true;
})())js")
        .arg(WatchName, secret, condition);
}

QString documentUnwatchScript()
{
    return QStringLiteral(R"js((function(){var w=window["%1"];if(w)w.stop();return true;})())js")
        .arg(WatchName);
}

} // namespace zentrova
