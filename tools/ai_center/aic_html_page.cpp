/*
 * Supplies the report's style sheet and script as fixed strings, which aic_build_html_report
 * places in the page's head and near the start of its body. Both depend on the builder's markup
 * through class names and element ids, so a renamed class or id has to change on each side. On
 * screen the script scrolls to sections and chooses what is printed; the print rules then shape
 * the paper layout.
 */
#include "tools/ai_center/aic_html_page.h"

namespace quellin {

QString aic_html_style()
{
    // The container's 70px top margin leaves room for the fixed print bar and equals the offset
    // goTo subtracts. In print the bar and navigation are hidden with !important, which also beats
    // the inline styles doPrint sets. Tables lose their height limit there, because a scrolling
    // box would print only its visible part, and each page-break rule starts a new page.
    return QStringLiteral(R"CSS(
*{box-sizing:border-box}
body{margin:0;background:#f0f2f5;color:#1f2d3d;font-family:'Segoe UI','Noto Sans','DejaVu Sans',Arial,sans-serif;font-size:14px}
.print-bar{position:fixed;top:0;left:0;right:0;z-index:100;display:flex;align-items:center;gap:12px;padding:10px 20px;color:#fff;background:linear-gradient(90deg,#1a2a44,#2d6cdf);box-shadow:0 2px 8px rgba(0,0,0,.2)}
.print-bar h1{font-size:16px;margin:0 auto 0 0}
.print-bar select,.print-bar button{padding:6px 10px;border-radius:6px;border:1px solid #c8d3e6;font-size:13px}
.print-bar button.primary{background:#27ae60;color:#fff;border:none;font-weight:600}
.container{max-width:1200px;margin:70px auto 30px;padding:0 16px}
.report-header{background:linear-gradient(135deg,#1a2a44,#2d4a7a);color:#fff;border-radius:12px;padding:24px 28px;margin-bottom:16px}
.report-header h1{margin:0 0 6px;font-size:24px}
.report-header .subtitle{opacity:.85}
.report-header .generated{opacity:.7;font-size:12px;margin-top:8px}
.method-box,.section{background:#fff;border-radius:12px;padding:20px 24px;margin-bottom:16px;box-shadow:0 1px 4px rgba(0,0,0,.08)}
.nav-bar{display:flex;flex-wrap:wrap;gap:8px;margin-bottom:16px}
.nav-bar a{background:#fff;border-radius:16px;padding:6px 14px;text-decoration:none;color:#2d6cdf;box-shadow:0 1px 3px rgba(0,0,0,.1)}
.section-header{display:flex;align-items:center;gap:12px;margin-bottom:12px}
.section-header h2{margin:0;font-size:20px}
.badge{background:#eef3fb;color:#2d4a7a;border-radius:12px;padding:4px 10px;font-size:12px}
.cards{display:flex;flex-wrap:wrap;gap:10px;margin-bottom:12px}
.card{flex:1 1 150px;border-radius:10px;padding:12px}
.card-good{background:#e6f9f0}.card-avg{background:#fff8e6}.card-low{background:#fef0ef}
.card .trait{font-size:12px;font-weight:600}.card .score{font-size:22px;font-weight:700}.card .mean{font-size:12px;color:#555}
.radar{text-align:center}.radar img.center-radar{max-width:680px;width:100%}.radar img.all-radar{max-width:520px;width:100%}
.block{margin-top:14px}.block h3{margin:0 0 4px;font-size:16px}.caption{color:#6b7b8d;font-size:12px;margin:0 0 8px}
.table-wrap{overflow:auto;max-height:600px}
table{border-collapse:collapse;width:100%;font-size:12px}
th{background:#1a2a44;color:#fff;text-transform:uppercase;position:sticky;top:0;padding:6px 8px;text-align:center}
td{padding:5px 8px;border-bottom:1px solid #e3e8ef;text-align:center}
tr.alt-row td{background:#fafcff}tr.highlight-row td{background:#eef3fb;font-weight:bold}
tbody tr:hover td{background:#e8f0fe}
.heatmap td.score{font-weight:600}
.chips{display:flex;flex-wrap:wrap;gap:8px;margin-top:12px}
.chip{border-radius:14px;padding:5px 12px;font-size:12px}
.hl-good{background:#e6f9f0;color:#1a7a45}.hl-low{background:#fef0ef;color:#a83a32}
.page-break{border:none;border-top:1px dashed #c8d3e6;margin:16px 0}
.footer{text-align:center;color:#8b949e;font-size:12px;margin:20px 0}
@media print{
 @page{size:landscape;margin:1cm}
 body{background:#fff}
 .print-bar,.nav-bar{display:none!important}
 .container{margin:0;max-width:none}
 .section{box-shadow:none;break-inside:avoid;page-break-inside:avoid}
 .page-break{page-break-before:always;break-before:page;border:none;margin:0}
 tr{page-break-inside:avoid;break-inside:avoid}
 .table-wrap{max-height:none;overflow:visible}
}
)CSS");
}

QString aic_html_script()
{
    // goTo returns false so that the links' onclick cancels the normal jump, which would leave the
    // heading under the fixed bar. For a single scope doPrint saves each block's inline display,
    // hides them, and shows only the target, plus the methodology box for the overview. Two nested
    // animation frames give the browser time to lay this out before printing. The done flag makes
    // restore act once; the 2 second timer serves browsers without the afterprint event.
    return QStringLiteral(R"JS(
function goTo(id){var el=document.getElementById(id);if(!el)return false;
 var y=el.getBoundingClientRect().top+window.pageYOffset-70;window.scrollTo({top:y,behavior:'smooth'});return false;}
function doPrint(){
 var scope=document.getElementById('printScope').value;
 if(scope==='all'){window.print();return;}
 var els=Array.prototype.slice.call(document.querySelectorAll('.center-section,.page-break,.nav-bar,.method-box,#sec-overview'));
 var saved=els.map(function(e){return [e,e.style.display];});
 els.forEach(function(e){e.style.display='none';});
 var target=document.getElementById(scope);if(target)target.style.display='';
 if(scope==='sec-overview'){var m=document.querySelector('.method-box');if(m)m.style.display='';}
 var done=false;
 function restore(){if(done)return;done=true;saved.forEach(function(p){p[0].style.display=p[1];});
  window.removeEventListener('afterprint',restore);}
 window.addEventListener('afterprint',restore);
 requestAnimationFrame(function(){requestAnimationFrame(function(){window.print();
  if(!('onafterprint' in window))setTimeout(restore,2000);});});
}
)JS");
}

} // namespace quellin
