<?xml version="1.0" encoding="UTF-8"?>

<Preset name="Default">
  <OrvaneEQ numOfMods="9" numOfMetaMods="0" numOfMidiMods="0" enabled0="1"
            set0="1" filterType0="7" topology0="13" use_L0="1" use_R0="1"
            enabled1="1" set1="1" filterType1="7" topology1="13" use_L1="1"
            use_R1="1" enabled2="1" set2="1" filterType2="7" topology2="13"
            use_L2="1" use_R2="1" enabled3="1" set3="1" filterType3="7" topology3="13"
            use_L3="1" use_R3="1" enabled4="0" set4="0" filterType4="7" topology4="13"
            use_L4="1" use_R4="1" enabled5="0" set5="0" filterType5="7" topology5="13"
            use_L5="1" use_R5="1" enabled6="0" set6="0" filterType6="7" topology6="13"
            use_L6="1" use_R6="1" enabled7="0" set7="0" filterType7="7" topology7="13"
            use_L7="1" use_R7="1" enabled8="0" set8="0" filterType8="7" topology8="13"
            use_L8="1" use_R8="1" enabled9="0" set9="0" filterType9="7" topology9="13"
            use_L9="1" use_R9="1" useLimiter="1" limThreshold="-6.0" limAtt="100.0"
            limRel="10000.0">
    <intPlugEnabled UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
                    UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" UnQ_Prop_MaxRange_skew="1.0"
                    units="" QIndex="0" pitch_QIndex="1" value="1.0">
      <Automator/>
    </intPlugEnabled>
    <Mix UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
         UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" UnQ_Prop_MaxRange_skew="1.0"
         units="%" QIndex="0" pitch_QIndex="1" value="100.0">
      <Automator/>
    </Mix>
    <PostGain UnQ_Prop_CurrentRange_min="-12.0" UnQ_Prop_CurrentRange_max="12.0"
              UnQ_Prop_MaxRange_min="-12.0" UnQ_Prop_MaxRange_max="12.0" UnQ_Prop_MaxRange_skew="1.0"
              units="" QIndex="0" pitch_QIndex="1" value="0.0">
      <Automator/>
    </PostGain>
    <Freq1 UnQ_Prop_CurrentRange_min="20.0" UnQ_Prop_CurrentRange_max="20000.0"
           UnQ_Prop_MaxRange_min="20.0" UnQ_Prop_MaxRange_max="20000.0"
           UnQ_Prop_MaxRange_skew="0.2998514771461487" units="Hz" QIndex="0"
           pitch_QIndex="1" value="94.37330627441406">
      <Automator/>
    </Freq1>
    <Res1 UnQ_Prop_CurrentRange_min="-24.0" UnQ_Prop_CurrentRange_max="24.0"
          UnQ_Prop_MaxRange_min="-24.0" UnQ_Prop_MaxRange_max="24.0" UnQ_Prop_MaxRange_skew="1.0"
          units="dB" QIndex="0" pitch_QIndex="1" value="2.0">
      <Automator/>
    </Res1>
    <Drive1 UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
            UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" UnQ_Prop_MaxRange_skew="1.0"
            units="%" QIndex="0" pitch_QIndex="1" value="0.5">
      <Automator/>
    </Drive1>
    <Slope1 UnQ_Prop_CurrentRange_min="12.0" UnQ_Prop_CurrentRange_max="96.0"
            UnQ_Prop_MaxRange_min="12.0" UnQ_Prop_MaxRange_max="96.0" UnQ_Prop_MaxRange_skew="1.0"
            units="dB" QIndex="0" pitch_QIndex="1" value="12.0">
      <Automator/>
    </Slope1>
    <Freq2 UnQ_Prop_CurrentRange_min="20.0" UnQ_Prop_CurrentRange_max="20000.0"
           UnQ_Prop_MaxRange_min="20.0" UnQ_Prop_MaxRange_max="20000.0"
           UnQ_Prop_MaxRange_skew="0.2998514771461487" units="Hz" QIndex="0"
           pitch_QIndex="1" value="428.9934997558594">
      <Automator/>
    </Freq2>
    <Res2 UnQ_Prop_CurrentRange_min="-24.0" UnQ_Prop_CurrentRange_max="24.0"
          UnQ_Prop_MaxRange_min="-24.0" UnQ_Prop_MaxRange_max="24.0" UnQ_Prop_MaxRange_skew="1.0"
          units="dB" QIndex="0" pitch_QIndex="1" value="2.0">
      <Automator/>
    </Res2>
    <Drive2 UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
            UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" UnQ_Prop_MaxRange_skew="1.0"
            units="%" QIndex="0" pitch_QIndex="1" value="0.5">
      <Automator/>
    </Drive2>
    <Slope2 UnQ_Prop_CurrentRange_min="12.0" UnQ_Prop_CurrentRange_max="96.0"
            UnQ_Prop_MaxRange_min="12.0" UnQ_Prop_MaxRange_max="96.0" UnQ_Prop_MaxRange_skew="1.0"
            units="dB" QIndex="0" pitch_QIndex="1" value="12.0">
      <Automator/>
    </Slope2>
    <Freq3 UnQ_Prop_CurrentRange_min="20.0" UnQ_Prop_CurrentRange_max="20000.0"
           UnQ_Prop_MaxRange_min="20.0" UnQ_Prop_MaxRange_max="20000.0"
           UnQ_Prop_MaxRange_skew="0.2998514771461487" units="Hz" QIndex="0"
           pitch_QIndex="1" value="1452.179443359375">
      <Automator/>
    </Freq3>
    <Res3 UnQ_Prop_CurrentRange_min="-24.0" UnQ_Prop_CurrentRange_max="24.0"
          UnQ_Prop_MaxRange_min="-24.0" UnQ_Prop_MaxRange_max="24.0" UnQ_Prop_MaxRange_skew="1.0"
          units="dB" QIndex="0" pitch_QIndex="1" value="2.0">
      <Automator/>
    </Res3>
    <Drive3 UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
            UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" UnQ_Prop_MaxRange_skew="1.0"
            units="%" QIndex="0" pitch_QIndex="1" value="0.5">
      <Automator/>
    </Drive3>
    <Slope3 UnQ_Prop_CurrentRange_min="12.0" UnQ_Prop_CurrentRange_max="96.0"
            UnQ_Prop_MaxRange_min="12.0" UnQ_Prop_MaxRange_max="96.0" UnQ_Prop_MaxRange_skew="1.0"
            units="dB" QIndex="0" pitch_QIndex="1" value="12.0">
      <Automator/>
    </Slope3>
    <Freq4 UnQ_Prop_CurrentRange_min="20.0" UnQ_Prop_CurrentRange_max="20000.0"
           UnQ_Prop_MaxRange_min="20.0" UnQ_Prop_MaxRange_max="20000.0"
           UnQ_Prop_MaxRange_skew="0.2998514771461487" units="Hz" QIndex="0"
           pitch_QIndex="1" value="4940.1904296875">
      <Automator/>
    </Freq4>
    <Res4 UnQ_Prop_CurrentRange_min="-24.0" UnQ_Prop_CurrentRange_max="24.0"
          UnQ_Prop_MaxRange_min="-24.0" UnQ_Prop_MaxRange_max="24.0" UnQ_Prop_MaxRange_skew="1.0"
          units="dB" QIndex="0" pitch_QIndex="1" value="2.0">
      <Automator/>
    </Res4>
    <Drive4 UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
            UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" UnQ_Prop_MaxRange_skew="1.0"
            units="%" QIndex="0" pitch_QIndex="1" value="0.5">
      <Automator/>
    </Drive4>
    <Slope4 UnQ_Prop_CurrentRange_min="12.0" UnQ_Prop_CurrentRange_max="96.0"
            UnQ_Prop_MaxRange_min="12.0" UnQ_Prop_MaxRange_max="96.0" UnQ_Prop_MaxRange_skew="1.0"
            units="dB" QIndex="0" pitch_QIndex="1" value="12.0">
      <Automator/>
    </Slope4>
    <Freq5 UnQ_Prop_CurrentRange_min="20.0" UnQ_Prop_CurrentRange_max="20000.0"
           UnQ_Prop_MaxRange_min="20.0" UnQ_Prop_MaxRange_max="20000.0"
           UnQ_Prop_MaxRange_skew="0.2998514771461487" units="Hz" QIndex="0"
           pitch_QIndex="1" value="800.0">
      <Automator/>
    </Freq5>
    <Res5 UnQ_Prop_CurrentRange_min="-24.0" UnQ_Prop_CurrentRange_max="24.0"
          UnQ_Prop_MaxRange_min="-24.0" UnQ_Prop_MaxRange_max="24.0" UnQ_Prop_MaxRange_skew="1.0"
          units="dB" QIndex="0" pitch_QIndex="1" value="2.0">
      <Automator/>
    </Res5>
    <Drive5 UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
            UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" UnQ_Prop_MaxRange_skew="1.0"
            units="%" QIndex="0" pitch_QIndex="1" value="0.5">
      <Automator/>
    </Drive5>
    <Slope5 UnQ_Prop_CurrentRange_min="12.0" UnQ_Prop_CurrentRange_max="96.0"
            UnQ_Prop_MaxRange_min="12.0" UnQ_Prop_MaxRange_max="96.0" UnQ_Prop_MaxRange_skew="1.0"
            units="dB" QIndex="0" pitch_QIndex="1" value="12.0">
      <Automator/>
    </Slope5>
    <Freq6 UnQ_Prop_CurrentRange_min="20.0" UnQ_Prop_CurrentRange_max="20000.0"
           UnQ_Prop_MaxRange_min="20.0" UnQ_Prop_MaxRange_max="20000.0"
           UnQ_Prop_MaxRange_skew="0.2998514771461487" units="Hz" QIndex="0"
           pitch_QIndex="1" value="800.0">
      <Automator/>
    </Freq6>
    <Res6 UnQ_Prop_CurrentRange_min="-24.0" UnQ_Prop_CurrentRange_max="24.0"
          UnQ_Prop_MaxRange_min="-24.0" UnQ_Prop_MaxRange_max="24.0" UnQ_Prop_MaxRange_skew="1.0"
          units="dB" QIndex="0" pitch_QIndex="1" value="2.0">
      <Automator/>
    </Res6>
    <Drive6 UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
            UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" UnQ_Prop_MaxRange_skew="1.0"
            units="%" QIndex="0" pitch_QIndex="1" value="0.5">
      <Automator/>
    </Drive6>
    <Slope6 UnQ_Prop_CurrentRange_min="12.0" UnQ_Prop_CurrentRange_max="96.0"
            UnQ_Prop_MaxRange_min="12.0" UnQ_Prop_MaxRange_max="96.0" UnQ_Prop_MaxRange_skew="1.0"
            units="dB" QIndex="0" pitch_QIndex="1" value="12.0">
      <Automator/>
    </Slope6>
    <Freq7 UnQ_Prop_CurrentRange_min="20.0" UnQ_Prop_CurrentRange_max="20000.0"
           UnQ_Prop_MaxRange_min="20.0" UnQ_Prop_MaxRange_max="20000.0"
           UnQ_Prop_MaxRange_skew="0.2998514771461487" units="Hz" QIndex="0"
           pitch_QIndex="1" value="800.0">
      <Automator/>
    </Freq7>
    <Res7 UnQ_Prop_CurrentRange_min="-24.0" UnQ_Prop_CurrentRange_max="24.0"
          UnQ_Prop_MaxRange_min="-24.0" UnQ_Prop_MaxRange_max="24.0" UnQ_Prop_MaxRange_skew="1.0"
          units="dB" QIndex="0" pitch_QIndex="1" value="2.0">
      <Automator/>
    </Res7>
    <Drive7 UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
            UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" UnQ_Prop_MaxRange_skew="1.0"
            units="%" QIndex="0" pitch_QIndex="1" value="0.5">
      <Automator/>
    </Drive7>
    <Slope7 UnQ_Prop_CurrentRange_min="12.0" UnQ_Prop_CurrentRange_max="96.0"
            UnQ_Prop_MaxRange_min="12.0" UnQ_Prop_MaxRange_max="96.0" UnQ_Prop_MaxRange_skew="1.0"
            units="dB" QIndex="0" pitch_QIndex="1" value="12.0">
      <Automator/>
    </Slope7>
    <Freq8 UnQ_Prop_CurrentRange_min="20.0" UnQ_Prop_CurrentRange_max="20000.0"
           UnQ_Prop_MaxRange_min="20.0" UnQ_Prop_MaxRange_max="20000.0"
           UnQ_Prop_MaxRange_skew="0.2998514771461487" units="Hz" QIndex="0"
           pitch_QIndex="1" value="800.0">
      <Automator/>
    </Freq8>
    <Res8 UnQ_Prop_CurrentRange_min="-24.0" UnQ_Prop_CurrentRange_max="24.0"
          UnQ_Prop_MaxRange_min="-24.0" UnQ_Prop_MaxRange_max="24.0" UnQ_Prop_MaxRange_skew="1.0"
          units="dB" QIndex="0" pitch_QIndex="1" value="2.0">
      <Automator/>
    </Res8>
    <Drive8 UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
            UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" UnQ_Prop_MaxRange_skew="1.0"
            units="%" QIndex="0" pitch_QIndex="1" value="0.5">
      <Automator/>
    </Drive8>
    <Slope8 UnQ_Prop_CurrentRange_min="12.0" UnQ_Prop_CurrentRange_max="96.0"
            UnQ_Prop_MaxRange_min="12.0" UnQ_Prop_MaxRange_max="96.0" UnQ_Prop_MaxRange_skew="1.0"
            units="dB" QIndex="0" pitch_QIndex="1" value="12.0">
      <Automator/>
    </Slope8>
    <Freq9 UnQ_Prop_CurrentRange_min="20.0" UnQ_Prop_CurrentRange_max="20000.0"
           UnQ_Prop_MaxRange_min="20.0" UnQ_Prop_MaxRange_max="20000.0"
           UnQ_Prop_MaxRange_skew="0.2998514771461487" units="Hz" QIndex="0"
           pitch_QIndex="1" value="800.0">
      <Automator/>
    </Freq9>
    <Res9 UnQ_Prop_CurrentRange_min="-24.0" UnQ_Prop_CurrentRange_max="24.0"
          UnQ_Prop_MaxRange_min="-24.0" UnQ_Prop_MaxRange_max="24.0" UnQ_Prop_MaxRange_skew="1.0"
          units="dB" QIndex="0" pitch_QIndex="1" value="2.0">
      <Automator/>
    </Res9>
    <Drive9 UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
            UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" UnQ_Prop_MaxRange_skew="1.0"
            units="%" QIndex="0" pitch_QIndex="1" value="0.5">
      <Automator/>
    </Drive9>
    <Slope9 UnQ_Prop_CurrentRange_min="12.0" UnQ_Prop_CurrentRange_max="96.0"
            UnQ_Prop_MaxRange_min="12.0" UnQ_Prop_MaxRange_max="96.0" UnQ_Prop_MaxRange_skew="1.0"
            units="dB" QIndex="0" pitch_QIndex="1" value="12.0">
      <Automator/>
    </Slope9>
    <Freq10 UnQ_Prop_CurrentRange_min="20.0" UnQ_Prop_CurrentRange_max="20000.0"
            UnQ_Prop_MaxRange_min="20.0" UnQ_Prop_MaxRange_max="20000.0"
            UnQ_Prop_MaxRange_skew="0.2998514771461487" units="Hz" QIndex="0"
            pitch_QIndex="1" value="800.0">
      <Automator/>
    </Freq10>
    <Res10 UnQ_Prop_CurrentRange_min="-24.0" UnQ_Prop_CurrentRange_max="24.0"
           UnQ_Prop_MaxRange_min="-24.0" UnQ_Prop_MaxRange_max="24.0" UnQ_Prop_MaxRange_skew="1.0"
           units="dB" QIndex="0" pitch_QIndex="1" value="2.0">
      <Automator/>
    </Res10>
    <Drive10 UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
             UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" UnQ_Prop_MaxRange_skew="1.0"
             units="%" QIndex="0" pitch_QIndex="1" value="0.5">
      <Automator/>
    </Drive10>
    <Slope10 UnQ_Prop_CurrentRange_min="12.0" UnQ_Prop_CurrentRange_max="96.0"
             UnQ_Prop_MaxRange_min="12.0" UnQ_Prop_MaxRange_max="96.0" UnQ_Prop_MaxRange_skew="1.0"
             units="dB" QIndex="0" pitch_QIndex="1" value="12.0">
      <Automator/>
    </Slope10>
    <inNode>
      <Volume UnQ_Prop_CurrentRange_min="-80.0" UnQ_Prop_CurrentRange_max="6.0"
              UnQ_Prop_MaxRange_min="-80.0" UnQ_Prop_MaxRange_max="6.0" UnQ_Prop_MaxRange_skew="2.951577425003052"
              units="dB" QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Volume>
      <Pan UnQ_Prop_CurrentRange_min="-100.0" UnQ_Prop_CurrentRange_max="100.0"
           UnQ_Prop_MaxRange_min="-100.0" UnQ_Prop_MaxRange_max="100.0"
           UnQ_Prop_MaxRange_skew="1.0" units="%" QIndex="0" pitch_QIndex="1"
           value="0.0">
        <Automator/>
      </Pan>
      <Mute UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
            UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" UnQ_Prop_MaxRange_skew="1.0"
            units="" QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Mute>
      <Solo UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
            UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" UnQ_Prop_MaxRange_skew="1.0"
            units="" QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Solo>
    </inNode>
    <outNode>
      <Volume UnQ_Prop_CurrentRange_min="-80.0" UnQ_Prop_CurrentRange_max="6.0"
              UnQ_Prop_MaxRange_min="-80.0" UnQ_Prop_MaxRange_max="6.0" UnQ_Prop_MaxRange_skew="2.951577425003052"
              units="dB" QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Volume>
      <Pan UnQ_Prop_CurrentRange_min="-100.0" UnQ_Prop_CurrentRange_max="100.0"
           UnQ_Prop_MaxRange_min="-100.0" UnQ_Prop_MaxRange_max="100.0"
           UnQ_Prop_MaxRange_skew="1.0" units="%" QIndex="0" pitch_QIndex="1"
           value="0.0">
        <Automator/>
      </Pan>
      <Mute UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
            UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" UnQ_Prop_MaxRange_skew="1.0"
            units="" QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Mute>
      <Solo UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
            UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" UnQ_Prop_MaxRange_skew="1.0"
            units="" QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Solo>
    </outNode>
    <mod0 modType="0"/>
    <mod1 modType="1" waveType="0" volume="1.0" pan="0.5" skew="0.0" blepOvertoneDepth="50.0"
          phaseAngleTarget="0.0" stereo="0" hardSync="1" toneOffset="0.0">
      <Freq UnQ_Prop_CurrentRange_min="0.1000000014901161" UnQ_Prop_CurrentRange_max="10.0"
            UnQ_Prop_MaxRange_min="0.1000000014901161" UnQ_Prop_MaxRange_max="10.0"
            UnQ_Prop_MaxRange_skew="0.5" units="Hz" QIndex="0" pitch_QIndex="1"
            value="0.5000000596046448">
        <Automator/>
      </Freq>
      <Amp UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
           UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" UnQ_Prop_MaxRange_skew="1.0"
           units="%" QIndex="0" pitch_QIndex="1" value="50.0">
        <Automator/>
      </Amp>
      <Skew UnQ_Prop_CurrentRange_min="-100.0" UnQ_Prop_CurrentRange_max="100.0"
            UnQ_Prop_MaxRange_min="-100.0" UnQ_Prop_MaxRange_max="100.0"
            UnQ_Prop_MaxRange_skew="1.0" units="%" QIndex="0" pitch_QIndex="1"
            value="0.0">
        <Automator/>
      </Skew>
      <Phase UnQ_Prop_CurrentRange_min="-180.0" UnQ_Prop_CurrentRange_max="180.0"
             UnQ_Prop_MaxRange_min="-180.0" UnQ_Prop_MaxRange_max="180.0"
             UnQ_Prop_MaxRange_skew="1.0" units="&#176;" QIndex="0" pitch_QIndex="1"
             value="0.0">
        <Automator/>
      </Phase>
      <Offset UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
              UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" UnQ_Prop_MaxRange_skew="1.0"
              units="" QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Offset>
      <Range UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
             UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" UnQ_Prop_MaxRange_skew="1.0"
             units="" QIndex="0" pitch_QIndex="1" value="1.0">
        <Automator/>
      </Range>
      <Sync UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
            UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" UnQ_Prop_MaxRange_skew="1.0"
            units="" QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Sync>
      <modLinks>
        <link paramIndex="2" scalar="0.5"/>
      </modLinks>
    </mod1>
    <mod2 modType="1" waveType="0" volume="1.0" pan="0.5" skew="0.0" blepOvertoneDepth="50.0"
          phaseAngleTarget="0.0" stereo="0" hardSync="1" toneOffset="0.0">
      <Freq UnQ_Prop_CurrentRange_min="0.1000000014901161" UnQ_Prop_CurrentRange_max="10.0"
            UnQ_Prop_MaxRange_min="0.1000000014901161" UnQ_Prop_MaxRange_max="10.0"
            UnQ_Prop_MaxRange_skew="0.5" units="Hz" QIndex="0" pitch_QIndex="1"
            value="0.6999999284744263">
        <Automator/>
      </Freq>
      <Amp UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
           UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" UnQ_Prop_MaxRange_skew="1.0"
           units="%" QIndex="0" pitch_QIndex="1" value="50.0">
        <Automator/>
      </Amp>
      <Skew UnQ_Prop_CurrentRange_min="-100.0" UnQ_Prop_CurrentRange_max="100.0"
            UnQ_Prop_MaxRange_min="-100.0" UnQ_Prop_MaxRange_max="100.0"
            UnQ_Prop_MaxRange_skew="1.0" units="%" QIndex="0" pitch_QIndex="1"
            value="0.0">
        <Automator/>
      </Skew>
      <Phase UnQ_Prop_CurrentRange_min="-180.0" UnQ_Prop_CurrentRange_max="180.0"
             UnQ_Prop_MaxRange_min="-180.0" UnQ_Prop_MaxRange_max="180.0"
             UnQ_Prop_MaxRange_skew="1.0" units="&#176;" QIndex="0" pitch_QIndex="1"
             value="0.0">
        <Automator/>
      </Phase>
      <Offset UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
              UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" UnQ_Prop_MaxRange_skew="1.0"
              units="" QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Offset>
      <Range UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
             UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" UnQ_Prop_MaxRange_skew="1.0"
             units="" QIndex="0" pitch_QIndex="1" value="1.0">
        <Automator/>
      </Range>
      <Sync UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
            UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" UnQ_Prop_MaxRange_skew="1.0"
            units="" QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Sync>
      <modLinks>
        <link paramIndex="6" scalar="0.5"/>
      </modLinks>
    </mod2>
    <mod3 modType="1" waveType="0" volume="1.0" pan="0.5" skew="0.0" blepOvertoneDepth="50.0"
          phaseAngleTarget="0.0" stereo="0" hardSync="1" toneOffset="0.0">
      <Freq UnQ_Prop_CurrentRange_min="0.1000000014901161" UnQ_Prop_CurrentRange_max="10.0"
            UnQ_Prop_MaxRange_min="0.1000000014901161" UnQ_Prop_MaxRange_max="10.0"
            UnQ_Prop_MaxRange_skew="0.5" units="Hz" QIndex="0" pitch_QIndex="1"
            value="1.100000143051147">
        <Automator/>
      </Freq>
      <Amp UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
           UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" UnQ_Prop_MaxRange_skew="1.0"
           units="%" QIndex="0" pitch_QIndex="1" value="50.0">
        <Automator/>
      </Amp>
      <Skew UnQ_Prop_CurrentRange_min="-100.0" UnQ_Prop_CurrentRange_max="100.0"
            UnQ_Prop_MaxRange_min="-100.0" UnQ_Prop_MaxRange_max="100.0"
            UnQ_Prop_MaxRange_skew="1.0" units="%" QIndex="0" pitch_QIndex="1"
            value="0.0">
        <Automator/>
      </Skew>
      <Phase UnQ_Prop_CurrentRange_min="-180.0" UnQ_Prop_CurrentRange_max="180.0"
             UnQ_Prop_MaxRange_min="-180.0" UnQ_Prop_MaxRange_max="180.0"
             UnQ_Prop_MaxRange_skew="1.0" units="&#176;" QIndex="0" pitch_QIndex="1"
             value="0.0">
        <Automator/>
      </Phase>
      <Offset UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
              UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" UnQ_Prop_MaxRange_skew="1.0"
              units="" QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Offset>
      <Range UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
             UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" UnQ_Prop_MaxRange_skew="1.0"
             units="" QIndex="0" pitch_QIndex="1" value="1.0">
        <Automator/>
      </Range>
      <Sync UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
            UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" UnQ_Prop_MaxRange_skew="1.0"
            units="" QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Sync>
      <modLinks>
        <link paramIndex="10" scalar="0.5"/>
      </modLinks>
    </mod3>
    <mod4 modType="1" waveType="0" volume="1.0" pan="0.5" skew="0.0" blepOvertoneDepth="50.0"
          phaseAngleTarget="0.0" stereo="0" hardSync="1" toneOffset="0.0">
      <Freq UnQ_Prop_CurrentRange_min="0.1000000014901161" UnQ_Prop_CurrentRange_max="10.0"
            UnQ_Prop_MaxRange_min="0.1000000014901161" UnQ_Prop_MaxRange_max="10.0"
            UnQ_Prop_MaxRange_skew="0.5" units="Hz" QIndex="0" pitch_QIndex="1"
            value="1.300000190734863">
        <Automator/>
      </Freq>
      <Amp UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
           UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" UnQ_Prop_MaxRange_skew="1.0"
           units="%" QIndex="0" pitch_QIndex="1" value="50.0">
        <Automator/>
      </Amp>
      <Skew UnQ_Prop_CurrentRange_min="-100.0" UnQ_Prop_CurrentRange_max="100.0"
            UnQ_Prop_MaxRange_min="-100.0" UnQ_Prop_MaxRange_max="100.0"
            UnQ_Prop_MaxRange_skew="1.0" units="%" QIndex="0" pitch_QIndex="1"
            value="0.0">
        <Automator/>
      </Skew>
      <Phase UnQ_Prop_CurrentRange_min="-180.0" UnQ_Prop_CurrentRange_max="180.0"
             UnQ_Prop_MaxRange_min="-180.0" UnQ_Prop_MaxRange_max="180.0"
             UnQ_Prop_MaxRange_skew="1.0" units="&#176;" QIndex="0" pitch_QIndex="1"
             value="0.0">
        <Automator/>
      </Phase>
      <Offset UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
              UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" UnQ_Prop_MaxRange_skew="1.0"
              units="" QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Offset>
      <Range UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
             UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" UnQ_Prop_MaxRange_skew="1.0"
             units="" QIndex="0" pitch_QIndex="1" value="1.0">
        <Automator/>
      </Range>
      <Sync UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
            UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" UnQ_Prop_MaxRange_skew="1.0"
            units="" QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Sync>
      <modLinks>
        <link paramIndex="14" scalar="0.5"/>
      </modLinks>
    </mod4>
    <mod5 modType="1" waveType="0" volume="1.0" pan="0.5" skew="0.0" blepOvertoneDepth="50.0"
          phaseAngleTarget="0.0" stereo="0" hardSync="1" toneOffset="0.0">
      <Freq UnQ_Prop_CurrentRange_min="0.1000000014901161" UnQ_Prop_CurrentRange_max="10.0"
            UnQ_Prop_MaxRange_min="0.1000000014901161" UnQ_Prop_MaxRange_max="10.0"
            UnQ_Prop_MaxRange_skew="0.5" units="Hz" QIndex="0" pitch_QIndex="1"
            value="1.700000286102295">
        <Automator/>
      </Freq>
      <Amp UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
           UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" UnQ_Prop_MaxRange_skew="1.0"
           units="%" QIndex="0" pitch_QIndex="1" value="50.0">
        <Automator/>
      </Amp>
      <Skew UnQ_Prop_CurrentRange_min="-100.0" UnQ_Prop_CurrentRange_max="100.0"
            UnQ_Prop_MaxRange_min="-100.0" UnQ_Prop_MaxRange_max="100.0"
            UnQ_Prop_MaxRange_skew="1.0" units="%" QIndex="0" pitch_QIndex="1"
            value="0.0">
        <Automator/>
      </Skew>
      <Phase UnQ_Prop_CurrentRange_min="-180.0" UnQ_Prop_CurrentRange_max="180.0"
             UnQ_Prop_MaxRange_min="-180.0" UnQ_Prop_MaxRange_max="180.0"
             UnQ_Prop_MaxRange_skew="1.0" units="&#176;" QIndex="0" pitch_QIndex="1"
             value="0.0">
        <Automator/>
      </Phase>
      <Offset UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
              UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" UnQ_Prop_MaxRange_skew="1.0"
              units="" QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Offset>
      <Range UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
             UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" UnQ_Prop_MaxRange_skew="1.0"
             units="" QIndex="0" pitch_QIndex="1" value="1.0">
        <Automator/>
      </Range>
      <Sync UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
            UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" UnQ_Prop_MaxRange_skew="1.0"
            units="" QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Sync>
      <modLinks>
        <link paramIndex="3" scalar="0.5"/>
      </modLinks>
    </mod5>
    <mod6 modType="1" waveType="0" volume="1.0" pan="0.5" skew="0.0" blepOvertoneDepth="50.0"
          phaseAngleTarget="0.0" stereo="0" hardSync="1" toneOffset="0.0">
      <Freq UnQ_Prop_CurrentRange_min="0.1000000014901161" UnQ_Prop_CurrentRange_max="10.0"
            UnQ_Prop_MaxRange_min="0.1000000014901161" UnQ_Prop_MaxRange_max="10.0"
            UnQ_Prop_MaxRange_skew="0.5" units="Hz" QIndex="0" pitch_QIndex="1"
            value="2.299999952316284">
        <Automator/>
      </Freq>
      <Amp UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
           UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" UnQ_Prop_MaxRange_skew="1.0"
           units="%" QIndex="0" pitch_QIndex="1" value="50.0">
        <Automator/>
      </Amp>
      <Skew UnQ_Prop_CurrentRange_min="-100.0" UnQ_Prop_CurrentRange_max="100.0"
            UnQ_Prop_MaxRange_min="-100.0" UnQ_Prop_MaxRange_max="100.0"
            UnQ_Prop_MaxRange_skew="1.0" units="%" QIndex="0" pitch_QIndex="1"
            value="0.0">
        <Automator/>
      </Skew>
      <Phase UnQ_Prop_CurrentRange_min="-180.0" UnQ_Prop_CurrentRange_max="180.0"
             UnQ_Prop_MaxRange_min="-180.0" UnQ_Prop_MaxRange_max="180.0"
             UnQ_Prop_MaxRange_skew="1.0" units="&#176;" QIndex="0" pitch_QIndex="1"
             value="0.0">
        <Automator/>
      </Phase>
      <Offset UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
              UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" UnQ_Prop_MaxRange_skew="1.0"
              units="" QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Offset>
      <Range UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
             UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" UnQ_Prop_MaxRange_skew="1.0"
             units="" QIndex="0" pitch_QIndex="1" value="1.0">
        <Automator/>
      </Range>
      <Sync UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
            UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" UnQ_Prop_MaxRange_skew="1.0"
            units="" QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Sync>
      <modLinks>
        <link paramIndex="7" scalar="0.5"/>
      </modLinks>
    </mod6>
    <mod7 modType="1" waveType="0" volume="1.0" pan="0.5" skew="0.0" blepOvertoneDepth="50.0"
          phaseAngleTarget="0.0" stereo="0" hardSync="1" toneOffset="0.0">
      <Freq UnQ_Prop_CurrentRange_min="0.1000000014901161" UnQ_Prop_CurrentRange_max="10.0"
            UnQ_Prop_MaxRange_min="0.1000000014901161" UnQ_Prop_MaxRange_max="10.0"
            UnQ_Prop_MaxRange_skew="0.5" units="Hz" QIndex="0" pitch_QIndex="1"
            value="2.900000333786011">
        <Automator/>
      </Freq>
      <Amp UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
           UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" UnQ_Prop_MaxRange_skew="1.0"
           units="%" QIndex="0" pitch_QIndex="1" value="50.0">
        <Automator/>
      </Amp>
      <Skew UnQ_Prop_CurrentRange_min="-100.0" UnQ_Prop_CurrentRange_max="100.0"
            UnQ_Prop_MaxRange_min="-100.0" UnQ_Prop_MaxRange_max="100.0"
            UnQ_Prop_MaxRange_skew="1.0" units="%" QIndex="0" pitch_QIndex="1"
            value="0.0">
        <Automator/>
      </Skew>
      <Phase UnQ_Prop_CurrentRange_min="-180.0" UnQ_Prop_CurrentRange_max="180.0"
             UnQ_Prop_MaxRange_min="-180.0" UnQ_Prop_MaxRange_max="180.0"
             UnQ_Prop_MaxRange_skew="1.0" units="&#176;" QIndex="0" pitch_QIndex="1"
             value="0.0">
        <Automator/>
      </Phase>
      <Offset UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
              UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" UnQ_Prop_MaxRange_skew="1.0"
              units="" QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Offset>
      <Range UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
             UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" UnQ_Prop_MaxRange_skew="1.0"
             units="" QIndex="0" pitch_QIndex="1" value="1.0">
        <Automator/>
      </Range>
      <Sync UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
            UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" UnQ_Prop_MaxRange_skew="1.0"
            units="" QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Sync>
      <modLinks>
        <link paramIndex="11" scalar="0.5"/>
      </modLinks>
    </mod7>
    <mod8 modType="1" waveType="0" volume="1.0" pan="0.5" skew="0.0" blepOvertoneDepth="50.0"
          phaseAngleTarget="0.0" stereo="0" hardSync="1" toneOffset="0.0">
      <Freq UnQ_Prop_CurrentRange_min="0.1000000014901161" UnQ_Prop_CurrentRange_max="10.0"
            UnQ_Prop_MaxRange_min="0.1000000014901161" UnQ_Prop_MaxRange_max="10.0"
            UnQ_Prop_MaxRange_skew="0.5" units="Hz" QIndex="0" pitch_QIndex="1"
            value="3.699999809265137">
        <Automator/>
      </Freq>
      <Amp UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="100.0"
           UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="100.0" UnQ_Prop_MaxRange_skew="1.0"
           units="%" QIndex="0" pitch_QIndex="1" value="50.0">
        <Automator/>
      </Amp>
      <Skew UnQ_Prop_CurrentRange_min="-100.0" UnQ_Prop_CurrentRange_max="100.0"
            UnQ_Prop_MaxRange_min="-100.0" UnQ_Prop_MaxRange_max="100.0"
            UnQ_Prop_MaxRange_skew="1.0" units="%" QIndex="0" pitch_QIndex="1"
            value="0.0">
        <Automator/>
      </Skew>
      <Phase UnQ_Prop_CurrentRange_min="-180.0" UnQ_Prop_CurrentRange_max="180.0"
             UnQ_Prop_MaxRange_min="-180.0" UnQ_Prop_MaxRange_max="180.0"
             UnQ_Prop_MaxRange_skew="1.0" units="&#176;" QIndex="0" pitch_QIndex="1"
             value="0.0">
        <Automator/>
      </Phase>
      <Offset UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
              UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" UnQ_Prop_MaxRange_skew="1.0"
              units="" QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Offset>
      <Range UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
             UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" UnQ_Prop_MaxRange_skew="1.0"
             units="" QIndex="0" pitch_QIndex="1" value="1.0">
        <Automator/>
      </Range>
      <Sync UnQ_Prop_CurrentRange_min="0.0" UnQ_Prop_CurrentRange_max="1.0"
            UnQ_Prop_MaxRange_min="0.0" UnQ_Prop_MaxRange_max="1.0" UnQ_Prop_MaxRange_skew="1.0"
            units="" QIndex="0" pitch_QIndex="1" value="0.0">
        <Automator/>
      </Sync>
      <modLinks>
        <link paramIndex="15" scalar="0.5"/>
      </modLinks>
    </mod8>
  </OrvaneEQ>
</Preset>
